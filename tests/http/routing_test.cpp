// Routing and HTTP behaviour of the real binary, seen from a client.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/route_cases.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

// One server serves the whole suite, and each test opens its own connections to it. None of the
// tests logs in, so whatever they see is what a caller without a session gets.
class Routing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<ServerProcess>(
        ServerOptions{.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", "routing-test-pw"}}});
    ASSERT_TRUE(server_->start()) << server_->stderrText();
  }
  // Ends the server once the last test of the suite is done instead of leaving it to the
  // destruction of statics at program exit.
  static void TearDownTestSuite() { server_.reset(); }

  static unsigned short port() { return server_->port(); }

 private:
  static std::unique_ptr<ServerProcess> server_;
};
std::unique_ptr<ServerProcess> Routing::server_;

TEST_F(Routing, NonCanonicalPathsMoveToTheCleanedPathWithTheQuery) {
  // In "/a/b/../c?x=%41&y" the ".." takes "b" away and leaves "/a/c", while the query keeps its
  // %41. In the path, %2e is decoded to "." first and then dropped as a dot segment.
  const struct {
    std::string target, location;
  } cases[] = {
      {"/a//b?x=1", "/a/b?x=1"},
      {"/./public", "/public"},
      {"/users/..", "/"},
      {"//", "/"},
      {"/users//", "/users/"},
      {"/a/b/../c?x=%41&y", "/a/c?x=%41&y"},
      {"/a/./b/", "/a/b/"},
      {"/%2e/public", "/public"},
      {"/a%20b//c", "/a%20b/c"},
      // The path is re-encoded; the query keeps its bytes, non-ASCII as lower-case %xx.
      {"/\xc3\xbc//x?n=\xc3\xbc", "/%C3%BC/x?n=%c3%bc"},
  };
  HTTPClient client(port());
  for (const auto& c : cases) {
    for (const std::string method : {"GET", "POST", "HEAD"}) {
      const ClientResponse res = client.request(method, c.target);
      // A 301 and not the 302 to /login, although the client has no session: the path is cleaned
      // before the session matters.
      EXPECT_EQ(res.Status, 301u) << method << " " << c.target;
      EXPECT_EQ(res.header("Location"), c.location) << method << " " << c.target;
    }
  }
}

TEST_F(Routing, RedirectsToLoginWithAFoundLinkForGetAndOnlyTheTypeForHead) {
  HTTPClient client(port());
  const ClientResponse get = client.get("/");
  EXPECT_EQ(get.Status, 302u);
  EXPECT_EQ(get.header("Location"), "/login");
  EXPECT_EQ(get.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.Body, "<a href=\"/login\">Found</a>.\n");

  const ClientResponse head = client.request("HEAD", "/anything");
  EXPECT_EQ(head.Status, 302u);
  EXPECT_EQ(head.header("Location"), "/login");
  EXPECT_EQ(head.header("Content-Type"), "text/html; charset=utf-8");
  // Nothing follows a HEAD answer: the next response on the connection starts at once.
  EXPECT_EQ(client.request("POST", "/report").Status, 302u);
}

TEST_F(Routing, MethodNotAllowedNamesTheRoutesMethodsInAllow) {
  HTTPClient client(port());
  const AdminAndMember sessions = logInAdminAndMember(client, "admin", "routing-test-pw");
  ASSERT_FALSE(sessions.Member.empty()) << "logins";
  callEveryRoute(
      client, sessions,
      [](const RouteCase& r, const char* method, Caller caller, const ClientResponse& res) {
        EXPECT_EQ(res.header("Allow"), expectedAllow(r, method, caller))
            << method << " " << r.Path << " " << callerName(caller);
      });

  // HEAD is taken as GET only where every method is, so Allow rightly leaves it out elsewhere;
  // a method is taken only as a whole name of the list, never as a part of one.
  const struct {
    const char *method, *path;
    unsigned status;
    const char* allow;
  } cases[] = {
      {"HEAD", "/login", 405, "GET, POST"},  {"HEAD", "/me", 405, "GET, POST"},
      {"HEAD", "/public", 200, ""},          {"OST", "/logout", 405, "POST"},
      {"POSTS", "/logout", 405, "POST"},     {"GE", "/healthz", 405, "GET, HEAD"},
      {"EAD", "/healthz", 405, "GET, HEAD"}, {"T", "/login", 405, "GET, POST"},
  };
  for (const auto& c : cases) {
    const ClientResponse res = client.request(c.method, c.path, {{"Cookie", sessions.Member}});
    EXPECT_EQ(res.Status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res.header("Allow"), c.allow) << c.method << " " << c.path;
  }
}

TEST_F(Routing, ServesManyRequestsOnOneConnection) {
  HTTPClient client(port());
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    // Each target carries its own number in path and query, so an answer that belongs to an
    // earlier request would be noticed.
    const ClientResponse res = client.request(i % 2 == 0 ? "GET" : "POST", "//n" + n + "?i=" + n);
    ASSERT_EQ(res.Status, 301u) << i;
    EXPECT_EQ(res.header("Location"), "/n" + n + "?i=" + n) << i;
  }
}

TEST_F(Routing, ReadsChunkedAndExpectContinueBodiesToTheirEnd) {
  HTTPClient client(port());
  // The chunk sizes 9 and 5 are the lengths of "username=" and "admin"; the chunk of size 0 ends
  // the body. The path gets a redirect that needs nothing from the form, yet the body has to be
  // consumed before the connection can carry another request.
  ASSERT_TRUE(
      client.sendRaw("POST /./login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                     "9\r\nusername=\r\n5\r\nadmin\r\n0\r\n\r\n"));
  EXPECT_EQ(client.readResponse().Status, 301u);

  ASSERT_TRUE(
      client.sendRaw("POST /./login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 14\r\n\r\n"));
  // The interim answer has to arrive before the body is sent; the 14 announced bytes follow, and
  // only then the final answer.
  EXPECT_EQ(client.readResponse().Status, 100u);
  ASSERT_TRUE(client.sendRaw("username=admin"));
  EXPECT_EQ(client.readResponse().Status, 301u);

  // Had a body byte been left unread, it would now be taken for the start of a request.
  const ClientResponse next = client.get("//after");
  EXPECT_EQ(next.Status, 301u);
  EXPECT_EQ(next.header("Location"), "/after");
}

TEST_F(Routing, RefusesAnOverLongBodyWhileServingOthers) {
  HTTPClient big(port());
  // Announces 11 MiB (11 * 1048576 bytes) but sends little more than 64 KiB, so the refusal cannot
  // depend on the whole body arriving.
  ASSERT_TRUE(
      big.sendRaw("POST /login HTTP/1.1\r\nHost: x\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 11534336\r\n\r\nusername=" +
                  std::string(std::size_t{64} * 1024, 'a')));
  // Asked before the refusal is read, so the unfinished upload must not hold up another
  // connection.
  HTTPClient other(port());
  EXPECT_EQ(other.get("//other").Status, 301u);

  const ClientResponse refused = big.readResponse();
  EXPECT_GE(refused.Status, 400u);
  EXPECT_LT(refused.Status, 500u);
  // The connection cannot be used again: the unsent rest of the body would have to be told apart
  // from a next request.
  EXPECT_TRUE(big.closedByPeer());
  EXPECT_EQ(other.get("//still").Status, 301u);
}

TEST_F(Routing, RefusesAMalformedRequestAndClosesTheConnection) {
  HTTPClient client(port());
  // The header line has no colon, which makes the request malformed.
  ASSERT_TRUE(client.sendRaw("GET / HTTP/1.1\r\nBad Header\r\n\r\n"));
  EXPECT_EQ(client.readResponse().Status, 400u);
  EXPECT_TRUE(client.closedByPeer());
}

// A browser's form from another origin is refused before the session check and the handler:
// nobody's cookies are replaced and the audit log gets nothing.
TEST(CrossOriginForms, RefusedBeforeAnyHandlerWhileOtherPostsPass) {
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", "cross-origin-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const std::string session = loginCookie(client, "admin", "cross-origin-pw");
  ASSERT_FALSE(session.empty());
  const std::string login = "username=admin&password=cross-origin-pw";

  // The client sends "Host: 127.0.0.1", without the port.
  const std::vector<std::vector<Header>> refused = {
      {{"Sec-Fetch-Site", "cross-site"}},
      {{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1"}},
      {{"Origin", "http://127.0.0.1:" + std::to_string(server.port())}},
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
  };
  for (const std::vector<Header>& headers : refused) {
    const std::string label = headers.back().Name + ": " + headers.back().Value;
    const ClientResponse res = client.postForm("/login", login, headers);
    EXPECT_EQ(res.Status, 403u) << label;
    EXPECT_FALSE(res.hasHeader("Set-Cookie")) << label;
    EXPECT_EQ(res.Body, "") << label;
  }
  // Every route, with and without a session: 403 ahead of the redirect to the login page.
  for (const RouteCase& r : kRouteCases) {
    for (const std::string& cookie : {std::string(), session}) {
      std::vector<Header> headers = {{"Sec-Fetch-Site", "cross-site"}};
      if (!cookie.empty()) headers.push_back({"Cookie", cookie});
      const ClientResponse res = client.request("POST", r.Path, headers);
      EXPECT_EQ(res.Status, 403u) << r.Path << (cookie.empty() ? " without" : " with")
                                  << " a session";
      EXPECT_FALSE(res.hasHeader("Set-Cookie")) << r.Path;
    }
  }
  {
    const Result<DB> db = storedDB(server);
    ASSERT_TRUE(db.ok()) << db.error().text();
    EXPECT_EQ(auditCount(db.value(), "login"), 1u) << "only the first login";
    EXPECT_EQ(auditCount(db.value(), "logout"), 0u);
  }

  const std::vector<std::vector<Header>> taken = {
      {},
      {{"Sec-Fetch-Site", "same-origin"}},
      {{"Sec-Fetch-Site", "none"}},
      {{"Origin", "http://127.0.0.1"}},
      {{"Origin", "https://127.0.0.1:443"}},
  };
  for (const std::vector<Header>& headers : taken) {
    const std::string label = headers.empty() ? "neither header" : headers[0].Value;
    const ClientResponse res = client.postForm("/login", login, headers);
    EXPECT_EQ(res.Status, 302u) << label;
    EXPECT_EQ(res.header("Location"), "/") << label;
    EXPECT_TRUE(res.hasHeader("Set-Cookie")) << label;
  }
}

}  // namespace
