// Who may call which route, through the real binary with cookies from real logins.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/route_cases.h"
#include "support/server_process.h"
#include "support/web_login.h"

// Each answer is reduced to an outcome by its status, its Location and whether it has a body, then
// compared with the one expected for the same route, method and caller.
TEST(AccessBinary, EveryRouteInOrderSessionMethodAdmin) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "access-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const AdminAndMember sessions = logInAdminAndMember(client, "root", "access-test-pw");
  // An empty session ends the test here, before answers are judged as if that caller were logged
  // in.
  ASSERT_FALSE(sessions.Admin.empty()) << "admin login";
  ASSERT_FALSE(sessions.Member.empty()) << "non-admin login";

  callEveryRoute(
      client, sessions,
      [](const RouteCase& r, const char* method, Caller caller, const ClientResponse& res) {
        EXPECT_EQ(outcomeOf(res.Status, res.header("Location"), !res.Body.empty()),
                  expectedOutcome(r, method, caller))
            << method << " " << r.Path << " " << callerName(caller);
      });
}
