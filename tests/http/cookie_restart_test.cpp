// Session cookies across a restart of the real binary on the same data file: they survive only
// when both runs sign with the same APP_SECRET.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

std::map<std::string, std::string> withSecret(std::map<std::string, std::string> env,
                                              const std::string& secret) {
  if (!secret.empty()) env["APP_SECRET"] = secret;
  return env;
}

}  // namespace

TEST(CookieRestart, EarlierCookieValidOnlyWithTheSameSecret) {
  const struct {
    const char* Name;
    std::string First, Second;
    bool StillValid;
  } cases[] = {
      {"no secret", "", "", false},
      {"same secret", "restart-secret", "restart-secret", true},
      {"other secret", "restart-secret", "other-secret", false},
  };
  for (const auto& c : cases) {
    ServerProcess first({.Env = withSecret({{"ADMIN_PASS", "restart-pw"}}, c.First)});
    ASSERT_TRUE(first.start()) << c.Name << "\n" << first.stderrText();
    std::string cookie;
    {
      HTTPClient client(first.port());
      cookie = loginCookie(client, "admin", "restart-pw");
      ASSERT_FALSE(cookie.empty()) << c.Name;
      ASSERT_EQ(client.get("/audit", {{"Cookie", cookie}}).Status, 200u) << c.Name;
    }
    first.kill();

    // No ADMIN_PASS: the password logs in only if the second run reads the first one's file.
    ServerProcess second({.Env = withSecret({{"DATA_FILE", first.dataFile().string()}}, c.Second)});
    ASSERT_TRUE(second.start()) << c.Name << "\n" << second.stderrText();
    HTTPClient client(second.port());
    const ClientResponse res = client.get("/audit", {{"Cookie", cookie}});
    if (c.StillValid) {
      EXPECT_EQ(res.Status, 200u) << c.Name;
    } else {
      EXPECT_EQ(res.Status, 302u) << c.Name;
      EXPECT_EQ(res.header("Location"), "/login") << c.Name;
    }
    EXPECT_FALSE(loginCookie(client, "admin", "restart-pw").empty()) << c.Name << ": same file";
  }
}
