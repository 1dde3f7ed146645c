#include "server/access.h"

#include <gtest/gtest.h>

#include <string>

#include "routes.h"
#include "store/users.h"
#include "support/requests.h"
#include "support/store_fixture.h"

namespace {

enum class Need { Open, Session, Admin };

struct RouteCase {
  const char* Path;
  Need Access;
  const char* WrongMethod;  // nullptr: the route takes any method
  const char* RightMethod;
};

// Every row of the route table, and paths that fall through to "/".
constexpr RouteCase kRoutes[] = {
    {"/", Need::Session, nullptr, "GET"},
    {"/anything", Need::Session, nullptr, "GET"},
    {"/users/", Need::Session, nullptr, "POST"},
    {"/public", Need::Open, nullptr, "GET"},
    {"/login", Need::Open, "PUT", "GET"},
    {"/logout", Need::Open, "GET", "POST"},
    {"/report", Need::Session, "GET", "POST"},
    {"/confirm", Need::Session, "GET", "POST"},
    {"/reasons/add", Need::Session, "GET", "POST"},
    {"/reasons/delete", Need::Admin, "GET", "POST"},
    {"/delete", Need::Admin, "GET", "POST"},
    {"/audit", Need::Session, nullptr, "DELETE"},
    {"/users", Need::Admin, nullptr, "GET"},
    {"/users/create", Need::Admin, "GET", "POST"},
    {"/users/resetpw", Need::Admin, "GET", "POST"},
    {"/users/toggleadmin", Need::Admin, "HEAD", "POST"},
    {"/users/delete", Need::Admin, "PUT", "POST"},
    {"/me", Need::Session, "DELETE", "GET"},
};

class AccessTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(createUser("root", "pw", true).ok());
    ASSERT_TRUE(createUser("bob", "pw", false).ok());
  }
};

// "login" (302 to exactly "/login"), "405", "403", or "handler" for anything else.
std::string outcome(const Response& res) {
  if (res.Status == 302 && responseHeader(res, "Location") == "/login") return "login";
  if (res.Status == 405 || res.Status == 403) {
    return std::to_string(res.Status) + (res.Body ? " with a body" : "");
  }
  return "handler";
}

std::string call(const char* method, const char* path, const char* user) {
  Request req = makeRequest(method, path);
  if (user != nullptr) req = withSession(std::move(req), user);
  return outcome(routeRequest(req));
}

}  // namespace

TEST_F(AccessTest, EveryRouteInOrderSessionMethodAdmin) {
  for (const RouteCase& r : kRoutes) {
    const std::string open = r.Access == Need::Open ? "handler" : "login";
    // The session comes first, whatever the method.
    EXPECT_EQ(call(r.RightMethod, r.Path, nullptr), open) << r.Path << " without a session";
    if (r.WrongMethod != nullptr) {
      EXPECT_EQ(call(r.WrongMethod, r.Path, nullptr), r.Access == Need::Open ? "405" : "login")
          << r.Path << " " << r.WrongMethod << " without a session";
      // The method comes before the admin flag.
      EXPECT_EQ(call(r.WrongMethod, r.Path, "bob"), "405") << r.Path << " " << r.WrongMethod;
      EXPECT_EQ(call(r.WrongMethod, r.Path, "root"), "405") << r.Path << " " << r.WrongMethod;
    } else {
      EXPECT_NE(call("PATCH", r.Path, "root"), "405") << r.Path << " takes any method";
    }
    EXPECT_EQ(call(r.RightMethod, r.Path, "bob"), r.Access == Need::Admin ? "403" : "handler")
        << r.Path << " as non-admin";
    EXPECT_EQ(call(r.RightMethod, r.Path, "root"), "handler") << r.Path << " as admin";
  }
}

TEST_F(AccessTest, CookieOfUnknownUserIsRefused) {
  EXPECT_EQ(call("GET", "/audit", "ghost"), "login");
  EXPECT_EQ(call("GET", "/audit", "Bob"), "login");
}

TEST_F(AccessTest, DeletedUsersCookieStopsWorking) {
  const Request withCookie = withSession(makeRequest("GET", "/audit"), "bob");
  Request first = withCookie;
  EXPECT_EQ(outcome(routeRequest(first)), "handler");
  ASSERT_TRUE(deleteUser("bob", "root").ok());
  Request second = withCookie;
  EXPECT_EQ(outcome(routeRequest(second)), "login");
}

TEST_F(AccessTest, DemotedAdminIsRefusedOnTheNextRequest) {
  ASSERT_TRUE(createUser("eve", "pw", true).ok());
  const Request withCookie = withSession(makeRequest("GET", "/users"), "eve");
  Request first = withCookie;
  EXPECT_EQ(outcome(routeRequest(first)), "handler");
  ASSERT_TRUE(setAdmin("eve", false).ok());
  Request second = withCookie;
  EXPECT_EQ(outcome(routeRequest(second)), "403");
  ASSERT_TRUE(setAdmin("eve", true).ok());
  Request third = withCookie;
  EXPECT_EQ(outcome(routeRequest(third)), "handler");
}

TEST_F(AccessTest, WithAuthHandsTheUserToTheHandler) {
  std::string seen = "not called";
  const Handler inner = [&seen](Request& req) {
    seen = currentUser(req);
    return statusOnly(204);
  };
  Request anon = makeRequest("GET", "/x");
  anon.Context[ctxKey::user] = "root";  // nothing but the cookie may name the user
  const Response refused = withAuth(inner)(anon);
  EXPECT_EQ(outcome(refused), "login");
  EXPECT_EQ(seen, "not called");

  Request authed = withSession(makeRequest("GET", "/x"), "bob");
  EXPECT_EQ(withAuth(inner)(authed).Status, 204u);
  EXPECT_EQ(seen, "bob");
  EXPECT_EQ(currentUser(authed), "bob");
  EXPECT_EQ(currentUser(makeRequest("GET", "/x")), "");
}

TEST_F(AccessTest, RequireAdmin) {
  Request admin = makeRequest("GET", "/users");
  admin.Context[ctxKey::user] = "root";
  Response res;
  EXPECT_TRUE(requireAdmin(res, admin));
  EXPECT_EQ(res.Status, 200u);

  for (const char* user : {"bob", "ghost", ""}) {
    Request req = makeRequest("GET", "/users");
    req.Context[ctxKey::user] = user;
    Response denied;
    EXPECT_FALSE(requireAdmin(denied, req)) << user;
    EXPECT_EQ(denied.Status, 403u) << user;
    EXPECT_EQ(denied.Body, nullptr) << user;
  }
}
