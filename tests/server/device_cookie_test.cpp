#include "server/device_cookie.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/session.h"
#include "server/session_cookie.h"
#include "support/requests.h"
#include "text/time_format.h"

namespace {

class DeviceCookieTest : public testing::Test {
 protected:
  SessionCookieSettings cookie_{"session", "test-secret-key"};
};

std::string setCookieOf(const Response& res) {
  EXPECT_EQ(res.Headers.size(), 1u);
  // A failed EXPECT does not stop the function, so an answer without headers must not be indexed.
  return res.Headers.empty() ? std::string() : res.Headers[0].Value;
}

// The request that a browser sends to /login after res set its device cookie.
Request presenting(const Response& res) {
  const std::string cookie = setCookieOf(res);
  Request req = makeRequest("POST", "/login");
  // A browser returns only name=value, so everything from the first semicolon on is cut off. The
  // other cookie in front shows that the device cookie need not come first.
  req.Headers.push_back({"Cookie", "a=b; " + cookie.substr(0, cookie.find(';'))});
  return req;
}

}  // namespace

TEST_F(DeviceCookieTest, IsLongLivedHttpOnlyAndNamedAfterTheSessionCookie) {
  Response res;
  setDevice(cookie_, res, "anna", "");
  const std::string cookie = setCookieOf(res);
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
