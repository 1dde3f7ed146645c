#include "server/access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "routes.h"
#include "server/session_cookie.h"
#include "store/store.h"
#include "store/users.h"
#include "support/requests.h"
#include "support/route_cases.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

namespace {

class AccessTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(createUser(store(), "root", "pw", true).ok());
    ASSERT_TRUE(createUser(store(), "bob", "pw", false).ok());
  }

  std::string call(const char* method, const char* path, const char* user);
};

// Passes on only whether there is a body, not its text, so a change to a page's content does not
// alter the outcome.
std::string outcome(const Response& res) {
  return outcomeOf(res.Status, responseHeader(res, "Location"), res.Body != nullptr);
}

const char* userOf(Caller caller) {
  switch (caller) {
    case Caller::NoSession: return nullptr;
    case Caller::NonAdmin: return "bob";
    case Caller::Admin: return "root";
  }
  // The switch has no default, so this return serves a value that matches none of its cases.
  return nullptr;
}

std::string AccessTest::call(const char* method, const char* path, const char* user) {
  return outcome(routeAs(app(), user != nullptr ? user : "", method, path));
}

}  // namespace

TEST_F(AccessTest, EveryRouteInOrderSessionMethodAdmin) {
  for (const RouteCase& r : kRouteCases) {
    for (const char* method : triedMethods(r)) {
      for (const Caller caller : kCallers) {
        // EXPECT rather than ASSERT, so that one run reports every combination of route, method
        // and caller that deviates.
        EXPECT_EQ(call(method, r.Path, userOf(caller)), expectedOutcome(r, method, caller))
            << method << " " << r.Path << " " << callerName(caller);
      }
    }
  }
}

TEST_F(AccessTest, CookieOfUnknownUserIsRefused) {
  // No account is named ghost, and Bob differs from bob only in case, so user names must match
  // exactly. Both are sent to the login as if there were no session.
  EXPECT_EQ(call("GET", "/audit", "ghost"), "login");
  EXPECT_EQ(call("GET", "/audit", "Bob"), "login");
}

TEST_F(AccessTest, DeletedUsersCookieStopsWorking) {
  const Request withCookie = withSession(app().Cookie, makeRequest("GET", "/audit"), "bob");
  Request first = withCookie;
  EXPECT_EQ(outcome(routed(app(), first)), "200");
  ASSERT_TRUE(deleteUser(store(), "bob", "root").ok());
  Request second = withCookie;
  EXPECT_EQ(outcome(routed(app(), second)), "login");
}

// A cookie from before the account was deleted and created again opens nothing: what counts is
// when it was issued (its expiry minus one day) against the account's creation.
TEST_F(AccessTest, CookieIssuedBeforeTheAccountWasCreatedIsRefused) {
  ASSERT_TRUE(deleteUser(store(), "bob", "root").ok());
  ASSERT_TRUE(createUser(store(), "bob", "new-pw", false).ok());
  const std::int64_t created = nowUnix() - 1000;
  changeStore([&](DB& db) {
    for (std::size_t i = 0; i < db.Users.size(); ++i) {
      if (db.Users[i].Username == "bob") {
        db.Users.update(i, [created](User& u) { u.CreatedAt = created; });
      }
    }
  });
  const struct {
    std::int64_t issued;
    const char* outcome;
  } cases[] = {
      {created - 3600, "login"}, {created - 1, "login"}, {created, "200"}, {created + 1, "200"}};
  for (const auto& c : cases) {
    Request req = makeRequest("GET", "/audit");
    req.Headers.push_back(
        {"Cookie", "session=" + encodeSession(app().Cookie.Key, "bob", c.issued)});
    EXPECT_EQ(outcome(routed(app(), req)), c.outcome)
        << "issued at creation " << c.issued - created;
  }
}

TEST_F(AccessTest, DemotedAdminIsRefusedOnTheNextRequest) {
  ASSERT_TRUE(createUser(store(), "eve", "pw", true).ok());
  const Request withCookie = withSession(app().Cookie, makeRequest("GET", "/users"), "eve");
  Request first = withCookie;
  EXPECT_EQ(outcome(routed(app(), first)), "200");
  ASSERT_TRUE(setAdmin(store(), "eve", false).ok());
  Request second = withCookie;
  EXPECT_EQ(outcome(routed(app(), second)), "403");
  ASSERT_TRUE(setAdmin(store(), "eve", true).ok());
  Request third = withCookie;
  EXPECT_EQ(outcome(routed(app(), third)), "200");
}

TEST_F(AccessTest, WithAuthHandsTheUserToTheHandler) {
  std::string seen = "not called";
  const Handler inner = [&seen](Request& req, Reply reply) {
    seen = currentUser(req);
    reply.send(statusOnly(204));
  };
  const auto answer = [&](Request& req) {
    TestReply reply = testReply();
    withAuth(store(), app().Cookie, inner)(req, std::move(reply.Sent));
    return reply.Answer.get();
  };
  Request anon = makeRequest("GET", "/x");
  anon.User = "root";  // nothing but the cookie may name the user
  EXPECT_EQ(outcome(answer(anon)), "login");
  EXPECT_EQ(seen, "not called");

  Request authed = withSession(app().Cookie, makeRequest("GET", "/x"), "bob");
  EXPECT_EQ(answer(authed).Status, 204u);
  EXPECT_EQ(seen, "bob");
  EXPECT_EQ(currentUser(authed), "bob");
  EXPECT_EQ(currentUser(makeRequest("GET", "/x")), "");
}

TEST_F(AccessTest, RequireAdmin) {
  Request admin = makeRequest("GET", "/users");
  admin.User = "root";
  Response res;
  EXPECT_TRUE(requireAdmin(store(), res, admin));
  EXPECT_EQ(res.Status, 200u);

  for (const char* user : {"bob", "ghost", ""}) {
    Request req = makeRequest("GET", "/users");
    req.User = user;
    Response denied;
    EXPECT_FALSE(requireAdmin(store(), denied, req)) << user;
    EXPECT_EQ(denied.Status, 403u) << user;
    EXPECT_EQ(denied.Body, nullptr) << user;
  }
}

TEST(ClientIP, ForwardedHeaderThenPeer) {
  // The text before the first comma counts, unchecked and with its blanks. A leading comma
  // therefore gives an empty result, whereas an empty first header line falls back to the peer.
  // The IPv6 text has 30 + 15 + 1 + 15 = 61 bytes and so stays whole under the limit of 64.
  const struct {
    const char* what;
    std::vector<Header> headers;
    const char* peer;
    const char* want;
  } cases[] = {
      {"proxy chain", {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}}, "10.0.0.1", "203.0.113.7"},
      {"single address", {{"X-Forwarded-For", "203.0.113.7"}}, "10.0.0.1", "203.0.113.7"},
      {"untrimmed", {{"X-Forwarded-For", " 198.51.100.1 ,x"}}, "10.0.0.1", " 198.51.100.1 "},
      {"any text", {{"X-Forwarded-For", "unknown"}}, "10.0.0.1", "unknown"},
      {"longest IPv6 text with a zone, whole",
       {{"X-Forwarded-For", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%interfacename15"}},
       "10.0.0.1",
       "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%interfacename15"},
      {"any longer text cut to 64 bytes",
       {{"X-Forwarded-For", std::string(200, 'x') + ", 10.0.0.2"}},
       "10.0.0.1",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…"},
      {"leading comma", {{"X-Forwarded-For", ",203.0.113.7"}}, "10.0.0.1", ""},
      {"name in other case", {{"x-forwarded-for", "203.0.113.8"}}, "10.0.0.1", "203.0.113.8"},
      {"only the first line",
       {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-For", "198.51.100.9"}},
       "10.0.0.1",
       "203.0.113.7"},
      {"empty first line ignores later ones",
       {{"X-Forwarded-For", ""}, {"X-Forwarded-For", "198.51.100.9"}},
       "192.0.2.5",
       "192.0.2.5"},
      {"no header, IPv4 peer", {}, "192.0.2.5", "192.0.2.5"},
      {"no header, IPv6 peer", {}, "2001:db8::1", "2001:db8::1"},
      {"other headers only", {{"X-Real-IP", "203.0.113.7"}}, "2001:db8::1", "2001:db8::1"},
  };
  for (const auto& c : cases) {
    Request req;
    req.Headers = c.headers;
    req.PeerHost = c.peer;
    EXPECT_EQ(clientIP(req), c.want) << c.what;
  }
}

namespace {

std::string describe(const std::vector<Header>& headers) {
  std::string text;
  for (const Header& h : headers) text += h.Name + ": \"" + h.Value + "\" ";
  return text.empty() ? "no headers" : text;
}

TEST(CrossOrigin, TellsFormsOfOtherOriginsByTheBrowsersHeaders) {
  const struct {
    std::vector<Header> headers;
    bool crossOrigin;
  } cases[] = {
      // Neither header: not a browser's form (curl, scripts).
      {{{"Host", "pellomar.example.org"}}, false},
      {{}, false},

      // Sec-Fetch-Site decides alone when present, whatever Origin says.
      {{{"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Sec-Fetch-Site", "none"}}, false},
      {{{"Sec-Fetch-Site", "same-site"}}, true},
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", ""}}, true},
      {{{"Sec-Fetch-Site", "Same-Origin"}}, true},
      {{{"sec-fetch-site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://evil.example"}, {"Host", "x"}},
       false},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://x"}, {"Host", "x"}}, true},

      // Without it, Origin against Host.
      {{{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}}, false},
      {{{"Origin", "http://127.0.0.1:9000"}, {"Host", "127.0.0.1:8080"}}, true},
      {{{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1"}}, true},
      {{{"Origin", "http://evil.example"}, {"Host", "pellomar.example.org"}}, true},
      {{{"Origin", "http://pellomar.example.org.evil.example"}, {"Host", "pellomar.example.org"}},
       true},
      {{{"origin", "http://x:8080"}, {"host", "x:8080"}}, false},
      // Behind the TLS proxy: an https origin, Host with or without the port.
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "pellomar.example.org:443"}}, false},
      {{{"Origin", "https://pellomar.example.org:443"}, {"Host", "pellomar.example.org:80"}},
       false},
      {{{"Origin", "http://pellomar.example.org:80"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org:8443"}, {"Host", "pellomar.example.org"}}, true},
      // Letter case of the host does not count.
      {{{"Origin", "https://Pellomar.Example.ORG"}, {"Host", "pellomar.example.org"}}, false},
      {{{"Origin", "https://pellomar.example.org"}, {"Host", "PELLOMAR.example.org"}}, false},
      // IPv6 hosts, bracketed in both.
      {{{"Origin", "http://[::1]:8080"}, {"Host", "[::1]:8080"}}, false},
      {{{"Origin", "http://[::1]:9000"}, {"Host", "[::1]:8080"}}, true},
      {{{"Origin", "https://[::1]"}, {"Host", "[::1]:443"}}, false},
      {{{"Origin", "http://[FE80::1]:8080"}, {"Host", "[fe80::1]:8080"}}, false},
      {{{"Origin", "http://[::1]:8080"}, {"Host", "127.0.0.1:8080"}}, true},
      // "null" (a sandboxed page, a file, a redirect across sites) and what is no origin.
      {{{"Origin", "null"}, {"Host", "x"}}, true},
      {{{"Origin", ""}, {"Host", "x"}}, true},
      {{{"Origin", "x"}, {"Host", "x"}}, true},
      {{{"Origin", "http://x/"}, {"Host", "x"}}, true},
      {{{"Origin", "http://x?a"}, {"Host", "x"}}, true},
      {{{"Origin", "http://user@x"}, {"Host", "x"}}, true},
      {{{"Origin", "http://"}}, true},
      {{{"Origin", "http://x"}}, true},
      {{{"Origin", "http://x"}, {"Host", "user@x"}}, true},
      // A Host that is no authority matches no origin.
      {{{"Origin", "http://x"}, {"Host", "x y"}}, true},
  };
  for (const auto& c : cases) {
    Request req;
    req.Method = "POST";
    req.Headers = c.headers;
    EXPECT_EQ(isCrossOrigin(req), c.crossOrigin) << describe(c.headers);
  }
}

}  // namespace
