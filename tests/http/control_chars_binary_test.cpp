// Control characters through the real binary: the form routes refuse them as they refuse an empty
// text, and names that a data file already holds with them show as they are, their direction
// isolated wherever running text follows them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "store/data_file_writer.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr std::string_view kPassword = "geheim-123";
constexpr std::string_view kOverride = "\u202e";  // RIGHT-TO-LEFT OVERRIDE

}  // namespace

TEST(ControlCharsBinary, EachRouteRefusesAsAnEmptyTextDoes) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", std::string(kPassword)}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const AdminAndMember sessions = logInAdminAndMember(client, "root", kPassword);
  ASSERT_FALSE(sessions.Member.empty());
  const std::vector<Header> asAdmin = {{"Cookie", sessions.Admin}};
  const std::vector<Header> asMember = {{"Cookie", sessions.Member}};
  ASSERT_EQ(client.postForm("/report", "name=max", asMember).header("Location"), "/");
  const Result<DB> before = storedDB(server);
  ASSERT_TRUE(before.ok()) << before.error().text();

  const struct {
    std::string_view Path, Form, Location;
    const std::vector<Header>& As;
  } cases[] = {
      {"/report", "name=%20", "/?msg=leer", asMember},  // what an empty name does
      {"/report", "name=er%00ika", "/?msg=leer", asMember},
      {"/report", "name=er%E2%80%AEika", "/?msg=leer", asMember},
      {"/report", "name=erika&reason=sp%0Aam", "/?msg=leer", asMember},
      {"/reasons/add", "id=1&text=%20", "/?msg=reason_empty", asMember},
      {"/reasons/add", "id=1&text=wh%07y", "/?msg=reason_empty", asMember},
      {"/reasons/add", "id=1&text=wh%E2%81%A6y", "/?msg=reason_empty", asMember},
      {"/users/create", "username=do%09ra&password=pw", "/users", asAdmin},
  };
  for (const auto& c : cases) {
    const ClientResponse res = client.postForm(c.Path, c.Form, c.As);
    EXPECT_EQ(res.Status, 302u) << c.Path << " " << c.Form;
    EXPECT_EQ(res.header("Location"), c.Location) << c.Path << " " << c.Form;
  }

  const Result<DB> after = storedDB(server);
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_EQ(after.value().Reports, before.value().Reports);
  EXPECT_EQ(after.value().Users, before.value().Users);
  EXPECT_EQ(after.value().NextID, before.value().NextID);
  EXPECT_EQ(after.value().NextRID, before.value().NextRID);
  // Only the account operation records its refusal, as it records its others.
  ASSERT_EQ(after.value().Audit.size(), before.value().Audit.size() + 1);
  const AuditEntry& refusal = after.value().Audit.front();
  EXPECT_EQ(refusal.Actor, "root");
  EXPECT_EQ(refusal.Action, "user_create_failed");
  EXPECT_EQ(refusal.Details, "ungültige Zeichen");
}

TEST(ControlCharsBinary, NamesFromTheDataFileShowIsolatedInRunningText) {
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", std::string(kPassword)}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  server.kill();
  Result<DB> stored = storedDB(server);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  DB db = stored.value();
  const std::string eve = std::string(kOverride) + "eve";  // shows as "eve" backwards
  db.Users.pushBack(User{eve, db.Users.front().PasswordHash, false, 1700000000});
  Report report{
      7, std::string(kOverride) + "evil", "Bestätigt", eve, "root", 1700000000, 1700000100, {}};
  report.Reasons.pushBack(Reason{3, std::string(kOverride) + "why", eve, 1700000050});
  db.Reports.pushBack(std::move(report));
  db.Audit.pushBack(
      AuditEntry{1700000200, "root", "user_delete_failed", eve + ": nicht gefunden", "192.0.2.1"});
  std::ofstream(server.dataFile(), std::ios::trunc) << serializeDB(db);
  ASSERT_TRUE(server.start()) << server.stderrText();

  HTTPClient client(server.port());
  const std::string asEve = loginCookie(client, eve, kPassword);
  ASSERT_FALSE(asEve.empty()) << "a name from the data file logs in as it is";
  const std::string dashboard = client.get("/", {{"Cookie", asEve}}).Body;
  const std::string audit = client.get("/audit", {{"Cookie", asEve}}).Body;
  const std::string isolatedEve = "<bdi>" + eve + "</bdi>";
  const struct {
    const std::string& Page;
    std::string Want;
  } shown[] = {
      {dashboard, "<span class=\"badge\">👤 " + isolatedEve + "</span>"},
      {dashboard, "<td class=\"break\">" + std::string(kOverride) + "evil</td>"},  // its own cell
      {dashboard, "von " + isolatedEve + " am "},
      {dashboard, "bestätigt von <bdi>root</bdi> am "},
      {dashboard, "<li><bdi>" + std::string(kOverride) + "why</bdi> <span class=\"muted\">— " +
                      isolatedEve + " · "},
      {dashboard, "<td class=\"muted break\">" + isolatedEve + ": nicht gefunden</td>"},
      {audit, "<span class=\"badge\">👤 " + isolatedEve + "</span>"},
      {audit, "<td class=\"muted break\">" + isolatedEve + ": nicht gefunden</td>"},
      {client.get("/public").Body,
       "<tr><td class=\"break\">" + std::string(kOverride) + "evil</td>"},
  };
  for (const auto& s : shown) {
    EXPECT_NE(s.Page.find(s.Want), std::string::npos) << "missing: " << s.Want;
  }
}
