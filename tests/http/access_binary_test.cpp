// Who may call which route, through the real binary with cookies from real logins.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/route_cases.h"
#include "support/server_process.h"
#include "support/web_login.h"

TEST(AccessBinary, EveryRouteInOrderSessionMethodAdmin) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "access-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const std::string admin = loginCookie(client, "root", "access-test-pw");
  ASSERT_FALSE(admin.empty()) << "admin login";
  ASSERT_EQ(client.postForm("/users/create", "username=bob&password=bob-pw", {{"Cookie", admin}})
                .header("Location"),
            "/users");
  const std::string bob = loginCookie(client, "bob", "bob-pw");
  ASSERT_FALSE(bob.empty()) << "non-admin login";

  for (const RouteCase& r : kRouteCases) {
    for (const char* method : triedMethods(r)) {
      for (const Caller caller : kCallers) {
        std::vector<Header> headers;
        if (caller != Caller::NoSession) {
          headers.push_back({"Cookie", caller == Caller::Admin ? admin : bob});
        }
        const ClientResponse res = client.request(method, r.Path, headers);
        EXPECT_EQ(outcomeOf(res.Status, res.header("Location"), !res.Body.empty()),
                  expectedOutcome(r, method, caller))
            << method << " " << r.Path << " " << callerName(caller);
      }
    }
  }
}
