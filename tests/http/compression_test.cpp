// Coded answers, revalidation and private caching, through the real binary as a client sees them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/decoded_body.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

// Fetches each page uncoded, then as gzip and br, and compares the decoded bodies with the uncoded
// one.
TEST(Compression, CodedAnswersDecodeToTheSameBytesAndHeadMatchesGet) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "coding-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const std::string cookie = loginCookie(client, "root", "coding-test-pw");
  ASSERT_FALSE(cookie.empty());
  // Posted before the first fetch; no form is sent after it, so the fetches of a page can be
  // compared byte for byte.
  ASSERT_EQ(
      client.postForm("/report", "name=lang.und.gleich&reason=wiederholt", {{"Cookie", cookie}})
          .Status,
      302u);

  // "/login" takes GET and POST only, so it has no HEAD to compare.
  for (const char* target : {"/", "/audit", "/public", "/users", "/login"}) {
    const std::vector<Header> session = {{"Cookie", cookie}};
    // The baseline, requested without Accept-Encoding.
    const ClientResponse identity = client.get(target, session);
    ASSERT_EQ(identity.Status, 200u) << target;
    EXPECT_FALSE(identity.hasHeader("Content-Encoding")) << target;
    for (const char* coding : {"gzip", "br"}) {
      // A fresh copy for each coding, so that the br round does not offer gzip as well.
      std::vector<Header> accept = session;
      accept.push_back({"Accept-Encoding", coding});
      const ClientResponse coded = client.get(target, accept);
      EXPECT_EQ(coded.header("Content-Encoding"), coding) << target;
      EXPECT_EQ(coded.header("Vary"), "Accept-Encoding") << target;
      EXPECT_EQ(decodedBody(coded.Body, coding), identity.Body) << target << " " << coding;
      EXPECT_LT(coded.Body.size(), identity.Body.size()) << target << " " << coding;
      if (std::string_view(target) == "/login") continue;
      // Sends the same Accept-Encoding as the GET, since length and tag belong to the coded form:
      // the length must be that of the compressed body, not of the page.
      const ClientResponse head = client.request("HEAD", target, accept);
      EXPECT_EQ(head.Status, 200u) << target;
      EXPECT_EQ(head.header("Content-Length"), std::to_string(coded.Body.size())) << target;
      EXPECT_EQ(head.header("Content-Encoding"), coding) << target;
      EXPECT_EQ(head.header("ETag"), coded.header("ETag")) << target;
    }
  }
}

TEST(Compression, PublicRevalidatesAfterALoginAndPrivatePagesAreNotStored) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "coding-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const ClientResponse first = client.get("/public", {{"Accept-Encoding", "gzip"}});
  const std::string tag = first.header("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(first.header("Cache-Control"), "max-age=0, must-revalidate, s-maxage=1");

  const std::string cookie = loginCookie(client, "root", "coding-test-pw");  // an audit entry
  ASSERT_FALSE(cookie.empty());
  const ClientResponse again =
      client.get("/public", {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}});
  EXPECT_EQ(again.Status, 304u);
  EXPECT_TRUE(again.Body.empty());
  EXPECT_FALSE(again.hasHeader("Content-Length"));  // it would state the length of a 200
  EXPECT_EQ(again.header("ETag"), tag);
  // The connection goes on at once after the 304.
  EXPECT_EQ(client.get("/public").Status, 200u);

  for (const char* target : {"/", "/audit", "/users", "/me"}) {
    const ClientResponse res = client.get(target, {{"Cookie", cookie}});
    EXPECT_EQ(res.Status, 200u) << target;
    EXPECT_EQ(res.header("Cache-Control"), "no-store") << target;
  }
}

}  // namespace
