#include "server/content_coding.h"

#include <gtest/gtest.h>

#include <string>

#include "support/decoded_body.h"
#include "support/requests.h"

namespace {

TEST(ChooseCoding, FollowsTheWeightsOfAcceptEncoding) {
  const struct {
    std::string acceptEncoding;
    Coding expected;
  } cases[] = {
      {"", Coding::Identity},
      {"identity", Coding::Identity},
      {"gzip", Coding::Gzip},
      {"GZip", Coding::Gzip},
      {"x-gzip", Coding::Gzip},
      {"br", Coding::Brotli},
      {"gzip, deflate, br, zstd", Coding::Brotli},  // a browser over HTTPS
      {"gzip, deflate", Coding::Gzip},              // the same browser over plain HTTP
      {"deflate, compress", Coding::Identity},
      {"*", Coding::Brotli},
      {"*;q=0", Coding::Identity},
      {"*;q=0, gzip", Coding::Gzip},
      {"gzip;q=0", Coding::Identity},
      {"gzip;q=0.000", Coding::Identity},
      {"gzip;q=0.001", Coding::Gzip},
      {"br;q=0, gzip;q=0", Coding::Identity},
      {"br;q=0.5, gzip;q=0.8", Coding::Gzip},
      {"br;q=0.8, gzip;q=0.8", Coding::Brotli},
      {"br;q=0, *", Coding::Gzip},
      {"gzip;q=0.5", Coding::Gzip},  // identity unlisted does not compete
      {"gzip;q=0.5, identity", Coding::Identity},
      {"gzip;q=0.5, identity;q=0.5", Coding::Gzip},
      {"gzip, identity;q=0", Coding::Gzip},
      {" gzip ; Q=1.0 ,\tbr ;q=0.9", Coding::Gzip},
      {"gzip;level=9;q=0.3, identity;q=0.2", Coding::Gzip},
      {",,gzip,,", Coding::Gzip},
      // Malformed weights: the element counts as not listed.
      {"gzip;q=2", Coding::Identity},
      {"gzip;q=1.5", Coding::Identity},
      {"gzip;q=0.1234", Coding::Identity},
      {"gzip;q=.5", Coding::Identity},
      {"gzip;q=", Coding::Identity},
      {"gzip;q=x, br", Coding::Brotli},
      {"br;q=-1, gzip", Coding::Gzip},
      {"gzipper, brotli", Coding::Identity},
  };
  for (const auto& c : cases) {
    Request req;
    req.Headers = {{"accept-encoding", c.acceptEncoding}};  // a field name in any case
    EXPECT_EQ(chooseCoding(req), c.expected) << "\"" << c.acceptEncoding << "\"";
  }
}

TEST(ChooseCoding, TakesEveryLineOfTheRequestAsOneList) {
  Request req;
  EXPECT_EQ(chooseCoding(req), Coding::Identity);  // no field at all
  req.Headers = {{"accept-encoding", "br;q=0"}, {"TE", "br"}, {"Accept-Encoding", "gzip"}};
  EXPECT_EQ(chooseCoding(req), Coding::Gzip);
  req.Headers = {{"Accept-Encoding", "gzip"}, {"Accept-Encoding", "*;q=0, gzip;q=0"}};
  EXPECT_EQ(chooseCoding(req), Coding::Identity);  // the later element of gzip wins
}

std::string sampleBody() {
  std::string body = "<!DOCTYPE html>\n";
  for (int i = 0; i < 2000; ++i)
    body += "<tr><td>name." + std::to_string(i * 7919) + "</td></tr>\n";
  body += std::string("\0\xff\xc3\xbc", 4);
  return body;
}

TEST(Compress, DecodesToTheSameBytesAndIsSmaller) {
  std::string large;  // beyond 256 KiB, coded at the fast levels
  while (large.size() < (300 << 10)) large += sampleBody();
  for (const std::string& body : {std::string(), std::string("x"), sampleBody(), large}) {
    for (const Coding coding : {Coding::Gzip, Coding::Brotli}) {
      const Result<std::string> coded = compress(body, coding);
      ASSERT_TRUE(coded.ok()) << codingToken(coding);
      EXPECT_EQ(decodedBody(coded.value(), codingToken(coding)), body)
          << codingToken(coding) << " of " << body.size() << " bytes";
      if (body.size() > 1000) {
        EXPECT_LT(coded.value().size(), body.size() / 4) << codingToken(coding);
      }
    }
  }
}

TEST(EncodeForClient, CodesOnlyWholeAnswersWhoseCodingIsOpen) {
  const std::string body = sampleBody();
  Response page = htmlPage(body);
  encodeForClient(Coding::Gzip, page);
  EXPECT_EQ(responseHeader(page, "Content-Encoding"), "gzip");
  EXPECT_EQ(responseHeader(page, "Vary"), "Accept-Encoding");
  EXPECT_EQ(decodedBody(page.body(), "gzip"), body);

  Response identity = htmlPage(body);
  encodeForClient(Coding::Identity, identity);
  EXPECT_EQ(responseHeader(identity, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(identity, "Vary"), "Accept-Encoding");
  EXPECT_EQ(identity.body(), body);

  // A redirect and an answer without a body stay as they are; one its handler coded is only
  // marked, by the coding it names.
  Response moved = redirect(makeRequest("GET", "/login"), "/");
  const std::string movedBody(moved.body());
  Response empty = statusOnly(403);
  Response negotiated = htmlPage(body);
  negotiated.Coded = Coding::Identity;
  for (Response* res : {&moved, &empty, &negotiated}) encodeForClient(Coding::Gzip, *res);
  EXPECT_EQ(moved.body(), movedBody);
  EXPECT_EQ(responseHeader(moved, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(moved, "Vary"), "");
  EXPECT_EQ(empty.Body, nullptr);
  EXPECT_EQ(responseHeader(empty, "Vary"), "");
  EXPECT_EQ(negotiated.body(), body);
  EXPECT_EQ(responseHeader(negotiated, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(negotiated, "Vary"), "Accept-Encoding");
  Response coded = htmlPage("already coded");
  coded.Coded = Coding::Brotli;
  encodeForClient(Coding::Gzip, coded);
  EXPECT_EQ(coded.body(), "already coded");
  EXPECT_EQ(responseHeader(coded, "Content-Encoding"), "br");
}

}  // namespace
