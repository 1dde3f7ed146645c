// The IP that audit entries record, through the real binary: the first X-Forwarded-For entry
// when there is one, else the loopback peer as the socket saw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

// A failed login is audited under the entered name, without needing a session.
void failLogin(HTTPClient& client, const std::string& name, const std::vector<Header>& headers) {
  client.postForm("/login", "username=" + name + "&password=wrong", headers);
}

// The IP of the newest audit entry by that actor, or a note why there is none.
std::string recordedIP(const ServerProcess& server, const std::string& actor) {
  const Result<DB> db = storedDB(server);
  if (!db.ok()) return "data file: " + db.error().text();
  const auto& audit = db.value().Audit;
  const auto entry = std::ranges::find(audit, actor, &AuditEntry::Actor);
  return entry == audit.end() ? "no entry" : entry->IP;
}

}  // namespace

TEST(AuditIP, ForwardedForFirstEntryElseThePeer) {
  const struct {
    const char* Name;
    std::vector<Header> Headers;
    const char* IP;
  } cases[] = {
      {"forwarded", {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}}, "203.0.113.7"},
      {"single", {{"X-Forwarded-For", "198.51.100.4"}}, "198.51.100.4"},
      {"none", {}, "127.0.0.1"},
      {"firstofmany",
       {{"X-Forwarded-For", "192.0.2.1"}, {"X-Forwarded-For", "198.51.100.9"}},
       "192.0.2.1"},
      {"firstempty", {{"X-Forwarded-For", ""}, {"X-Forwarded-For", "198.51.100.9"}}, "127.0.0.1"},
  };
  ServerProcess server({.Env = {{"ADMIN_PASS", "audit-ip-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  for (const auto& c : cases) {
    failLogin(client, c.Name, c.Headers);
    EXPECT_EQ(recordedIP(server, c.Name), c.IP) << c.Name;
  }
}

TEST(AuditIP, IPv6LoopbackPeerWithoutBrackets) {
  if (!loopbackIPv6Available()) GTEST_SKIP() << "no IPv6 loopback (::1) on this host";
  ServerProcess server(
      {.Env = {{"ADDR", "[::1]:0"}, {"ADMIN_PASS", "audit-ip-pw"}}, .WaitHost = "::1"});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port(), "::1");
  failLogin(client, "viaipv6", {});
  EXPECT_EQ(recordedIP(server, "viaipv6"), "::1");
}
