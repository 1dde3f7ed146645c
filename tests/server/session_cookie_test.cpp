#include "server/session_cookie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/crypto.h"
#include "auth/session.h"
#include "support/requests.h"
#include "text/time_format.h"

namespace {

constexpr std::int64_t kNow = 1700000000;

class SessionCookieTest : public testing::Test {
 protected:
  SessionCookieSettings cookie_{"session", "test-secret-key"};
};

Request withCookieHeader(std::string cookieHeader) {
  Request req = makeRequest("GET", "/");
  req.Headers.push_back({"Cookie", std::move(cookieHeader)});
  return req;
}

// EXPECT_EQ does not stop the test, so an empty header list needs its own answer before Headers[0]
// is read.
std::string setCookieOf(const Response& res) {
  EXPECT_EQ(res.Headers.size(), 1u);
  return res.Headers.empty() ? std::string() : res.Headers[0].Name + ": " + res.Headers[0].Value;
}

std::optional<std::string> userOf(const SessionCookieSettings& cookie, const Request& req,
                                  std::int64_t now) {
  const std::optional<Session> session = getSession(cookie, req, now);
  if (!session) return std::nullopt;
  return session->Username;
}

std::string setCookieValueOf(const Response& res) {
  EXPECT_EQ(res.Headers.size(), 1u);
  return res.Headers.empty() ? std::string() : res.Headers[0].Value;
}

// The request that a browser sends to /login after res set its device cookie.
Request presenting(const Response& res) {
  const std::string cookie = setCookieValueOf(res);
  Request req = makeRequest("POST", "/login");
  req.Headers.push_back({"Cookie", "a=b; " + cookie.substr(0, cookie.find(';'))});
  return req;
}

using DeviceCookieTest = SessionCookieTest;

}  // namespace

TEST_F(SessionCookieTest, FindsTheFirstCookieOfItsName) {
  const std::string valid = encodeSession(cookie_.Key, "anna", kNow);
  const struct {
    const char* what;
    std::string cookie;
    std::optional<std::string> user;
  } cases[] = {
      {"alone", "session=" + valid, "anna"},
      {"other cookie name", "sessionx=" + valid, std::nullopt},
      {"among other cookies", "a=b; session=" + valid + "; c=d", "anna"},
      {"first of two counts", "session=bad; session=" + valid, std::nullopt},
      {"no cookie", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userOf(cookie_, withCookieHeader(c.cookie), kNow), c.user) << c.what;
  }
}

TEST_F(SessionCookieTest, IssuedCookieLastsExactlyOneDay) {
  const std::int64_t before = nowUnix();
  Response res;
  setSession(cookie_, res, "anna");
  const std::int64_t after = nowUnix();
  const std::string header = setCookieOf(res);
  const std::string prefix = "Set-Cookie: session=";
  const std::string suffix = "; Path=/; HttpOnly; SameSite=Lax";
  ASSERT_EQ(header.rfind(prefix, 0), 0u) << header;
  ASSERT_GT(header.size(), prefix.size() + suffix.size()) << header;
  ASSERT_EQ(header.substr(header.size() - suffix.size()), suffix) << header;

  const Request req = withCookieHeader(header.substr(std::string("Set-Cookie: ").size()));
  const std::optional<Session> session = getSession(cookie_, req);
  ASSERT_TRUE(session.has_value()) << header;
  EXPECT_EQ(session->Username, "anna");
  EXPECT_GE(session->IssuedAt, before);
  EXPECT_LE(session->IssuedAt, after);
  const std::int64_t expiry = session->IssuedAt + kSessionSeconds;
  EXPECT_EQ(userOf(cookie_, req, expiry), "anna");
  EXPECT_EQ(userOf(cookie_, req, expiry + 1), std::nullopt);
}

TEST_F(SessionCookieTest, ClearingCookieHeaderIsExact) {
  Response res;
  clearSession(cookie_, res);
  EXPECT_EQ(setCookieOf(res),
            "Set-Cookie: session=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");

  cookie_.Name = "pellomar_sid";
  Response renamed;
  clearSession(cookie_, renamed);
  EXPECT_EQ(setCookieOf(renamed),
            "Set-Cookie: pellomar_sid=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST_F(SessionCookieTest, CookieNameAndKeyDecide) {
  cookie_.Name = "sid";
  Response res;
  setSession(cookie_, res, "anna");
  ASSERT_EQ(setCookieOf(res).rfind("Set-Cookie: sid=", 0), 0u);
  const Request req = withSession(cookie_, makeRequest("GET", "/"), "anna");
  EXPECT_EQ(userOf(cookie_, req, nowUnix()), "anna");

  // A restart without APP_SECRET draws a new key.
  cookie_.Key = "another-key";
  EXPECT_EQ(userOf(cookie_, req, nowUnix()), std::nullopt);
}

TEST_F(DeviceCookieTest, IsLongLivedHttpOnlyAndNamedAfterTheSessionCookie) {
  Response res;
  setDevice(cookie_, res, "anna", "");
  const std::string cookie = setCookieValueOf(res);
  EXPECT_EQ(res.Headers[0].Name, "Set-Cookie");
  EXPECT_EQ(cookie.rfind(cookie_.Name + "_device=", 0), 0u) << cookie;
  const std::string attributes = cookie.substr(cookie.find(';'));
  EXPECT_EQ(attributes, "; Path=/login; Max-Age=15552000; HttpOnly; SameSite=Lax");
}

TEST_F(DeviceCookieTest, KnowsTheClientForItsAccountOnly) {
  Response first;
  setDevice(cookie_, first, "anna", "");
  const Request req = presenting(first);
  const std::string id = knownDevice(cookie_, req, "anna", nowUnix());
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(knownDevice(cookie_, req, "bob", nowUnix()), "");
  EXPECT_EQ(knownDevice(cookie_, req, "anna", nowUnix() + kDeviceSeconds + 60), "");
  EXPECT_EQ(knownDevice(cookie_, makeRequest("POST", "/login"), "anna", nowUnix()), "");

  // A login from the known device keeps its id; one from a new device gets another.
  Response again;
  setDevice(cookie_, again, "anna", id);
  EXPECT_EQ(knownDevice(cookie_, presenting(again), "anna", nowUnix()), id);
  Response other;
  setDevice(cookie_, other, "anna", "");
  const std::string otherID = knownDevice(cookie_, presenting(other), "anna", nowUnix());
  EXPECT_FALSE(otherID.empty());
  EXPECT_NE(otherID, id);
}
