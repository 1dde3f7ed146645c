// The security headers on the real binary's answers: every route, each method it is tried
// with, every kind of caller, a path it cleans, and the server's own refusal of a broken request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/layout.h"
#include "support/http_client.h"
#include "support/route_cases.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

void expectSecurityHeaders(const ClientResponse& res, const std::string& what) {
  for (const Header& expected : securityHeaders()) {
    EXPECT_EQ(res.headers(expected.Name), std::vector<std::string>{expected.Value})
        << what << " (status " << res.Status << ")";
  }
}

TEST(SecurityHeadersBinary, OnEveryAnswer) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "headers-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const AdminAndMember sessions = logInAdminAndMember(client, "root", "headers-test-pw");
  ASSERT_FALSE(sessions.Member.empty()) << "logins";

  callEveryRoute(
      client, sessions,
      [](const RouteCase& r, const char* method, Caller caller, const ClientResponse& res) {
        expectSecurityHeaders(res, std::string(method) + " " + r.Path + " " + callerName(caller));
      });
  expectSecurityHeaders(client.request("HEAD", "/public"), "HEAD /public");
  expectSecurityHeaders(client.get("/a/../public"), "a path that is cleaned (301)");
  HTTPClient broken(server.port());
  ASSERT_TRUE(broken.sendRaw("HELLO\r\n\r\n"));
  expectSecurityHeaders(broken.readResponse(), "a broken request (400)");
}

}  // namespace
