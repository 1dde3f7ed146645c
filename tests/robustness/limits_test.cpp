// The server's bounds through the real binary: what a client without an account puts into the
// audit log is cut, new clients at the connection cap are served while saves still find their
// descriptors, and a whole session of every page and action, sent as a browser sends it, passes
// the bounds untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/audit.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr const char* kPassword = "limits-test-pw";

// What a browser sends along with a form: about 1 KiB of header lines.
std::vector<Header> browserHeaders(const std::string& cookie) {
  return {
      {"User-Agent",
       "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36"},
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"},
      {"Accept-Language", "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7"},
      {"Accept-Encoding", "gzip, deflate, br"},
      {"Referer", "http://127.0.0.1/"},
      {"Origin", "http://127.0.0.1"},
      {"Cache-Control", "max-age=0"},
      {"Upgrade-Insecure-Requests", "1"},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Sec-Fetch-User", "?1"},
      {"Cookie", "theme=dark; _ga=GA1.1.1234567890.1700000000; " + cookie},
  };
}

const AuditEntry* newest(const DB& db, std::string_view action) {
  for (const AuditEntry& e : db.Audit) {
    if (e.Action == action) return &e;
  }
  return nullptr;
}

}  // namespace

TEST(Limits, AttackerTextInTheAuditLogIsCutOnACharacterWhileAccountsAndMembersTextIsNot) {
  // An existing account's name is longer than the cut and holds multi-byte characters there.
  const std::string longAdmin = std::string(60, 'a') + "äöü€" + std::string(40, 'a');
  ServerProcess server({.Env = {{"ADMIN_USER", longAdmin}, {"ADMIN_PASS", kPassword}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());

  // The "€" takes bytes 60 to 62 and the "ü" bytes 60 and 61, across the cut at byte 61.
  const std::string unknown = std::string(60, 'n') + "€" + std::string(4000, 'x');
  const std::string forwarded = std::string(60, '9') + "ü" + std::string(4000, '9') + ", 10.0.0.1";
  ClientResponse res =
      client.postForm("/login", "username=" + formEncoded(unknown) + "&password=falsch",
                      {{"X-Forwarded-For", forwarded}});
  ASSERT_EQ(res.Status, 302u);
  Result<DB> db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  const AuditEntry* failed = newest(db.value(), kActionLogin);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->Actor, std::string(60, 'n') + "…");
  EXPECT_EQ(failed->IP, std::string(60, '9') + "…");

  res = client.postForm("/login", "username=" + formEncoded(longAdmin) + "&password=falsch");
  ASSERT_EQ(res.Status, 302u);
  db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_EQ(newest(db.value(), kActionLogin)->Actor, longAdmin) << "an account's name is cut";
  EXPECT_EQ(newest(db.value(), kActionLogin)->IP, "127.0.0.1");

  // A member's text near the body bound goes into the store and the log whole.
  const std::string cookie = loginCookie(client, longAdmin, kPassword);
  ASSERT_FALSE(cookie.empty());
  const std::string name = "Lang" + std::string(2000, 'N');
  const std::string reason = "Grund" + std::string(12000, 'R');
  res = client.postForm("/report", "name=" + name + "&reason=" + reason, {{"Cookie", cookie}});
  ASSERT_EQ(res.Status, 302u);
  db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_FALSE(db.value().Reports.empty());
  EXPECT_EQ(db.value().Reports.front().Name, name);
  ASSERT_FALSE(db.value().Reports.front().Reasons.empty());
  EXPECT_EQ(db.value().Reports.front().Reasons.front().Text, reason);
  EXPECT_EQ(newest(db.value(), kActionReport)->Details, "ID 1 · " + name);
  EXPECT_EQ(newest(db.value(), kActionReport)->Actor, longAdmin);
}

// With the open-files limit at 160, far fewer connections than the clients below fit under the
// cap. Every new client is served all the same, the ones closed for them are those that waited
// longest (the silent ones before the idle ones), and a save still finds its descriptors.
TEST(Limits, AtTheCapNewClientsAreServedAndSavesFindTheirDescriptors) {
  ServerProcess server(
      {.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kPassword}}, .OpenFilesLimit = 160});
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::string cookie;
  {
    HTTPClient login(server.port());
    cookie = loginCookie(login, "admin", kPassword);
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(login.get("/login", {{"Connection", "close"}}).Status, 200u);
    EXPECT_TRUE(login.closedByPeer());
  }

  std::vector<std::unique_ptr<HTTPClient>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<HTTPClient>(server.port()));
  std::vector<std::unique_ptr<HTTPClient>> served;
  for (int i = 0; i < 200; ++i) {
    served.push_back(std::make_unique<HTTPClient>(server.port()));
    ASSERT_EQ(served.back()->get("/login").Status, 200u) << "client " << i;
  }
  for (const auto& client : silent) EXPECT_TRUE(client->closedByPeer()) << "a silent one kept";
  EXPECT_TRUE(served.front()->closedByPeer()) << "the one idle longest kept";
  EXPECT_EQ(served.back()->get("/public").Status, 200u);
  // Counted in the log a second after the first, once a minute at most.
  for (int i = 0; i < 100 && server.stderrText().find("closed at the cap") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(server.stderrText().find("closed at the cap"), std::string::npos)
      << server.stderrText();

  HTTPClient member(server.port());
  EXPECT_EQ(member.postForm("/report", "name=trotzdem", {{"Cookie", cookie}}).Status, 302u);
  const Result<DB> db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_FALSE(db.value().Reports.empty());
  EXPECT_EQ(db.value().Reports.front().Name, "trotzdem");
  EXPECT_EQ(auditCount(db.value(), kActionReport), 1u);
  EXPECT_EQ(server.stderrText().find("dbtmp"), std::string::npos) << server.stderrText();
}

TEST(Limits, ASessionOfEveryPageAndActionPassesTheBounds) {
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kPassword}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient admin(server.port());
  HTTPClient member(server.port());
  const std::string adminCookie = loginCookie(admin, "admin", kPassword);
  ASSERT_FALSE(adminCookie.empty());
  const std::vector<Header> asAdmin = browserHeaders(adminCookie);
  ASSERT_EQ(admin.postForm("/users/create", "username=bob&password=bobpw", asAdmin).Status, 302u);
  const std::string memberCookie = loginCookie(member, "bob", "bobpw");
  ASSERT_FALSE(memberCookie.empty());
  const std::vector<Header> asMember = browserHeaders(memberCookie);

  // A reason as long as a one-line input takes in practice, in German with umlauts.
  std::string reason;
  while (reason.size() < 2000) reason += "Beleidigung im Chat, Drohungen über Tage hinweg. ";
  const struct {
    HTTPClient& client;
    const std::vector<Header>& headers;
    std::string method, target, form;
    unsigned status;
    std::string location;
  } steps[] = {
      {admin, asAdmin, "GET", "/", "", 200, ""},
      {admin, asAdmin, "POST", "/report", "name=Spammer&reason=" + formEncoded(reason), 302, "/"},
      {member, asMember, "POST", "/confirm", "id=1", 302, "/"},
      {member, asMember, "POST", "/reasons/add", "id=1&text=" + formEncoded(reason), 302, "/"},
      {member, asMember, "GET", "/public?q=spam", "", 200, ""},
      {member, asMember, "GET", "/audit", "", 200, ""},
      {admin, asAdmin, "POST", "/reasons/delete", "id=1&rsid=2", 302, "/"},
      {admin, asAdmin, "GET", "/users", "", 200, ""},
      {admin, asAdmin, "POST", "/users/resetpw", "username=bob", 302, "/users"},
      {admin, asAdmin, "POST", "/users/toggleadmin", "username=bob", 302, "/users"},
      {admin, asAdmin, "GET", "/me", "", 200, ""},
      {admin, asAdmin, "POST", "/me", "old=" + std::string(kPassword) + "&new=neu-pw", 200, ""},
      {admin, asAdmin, "POST", "/delete", "id=1", 302, "/"},
      {admin, asAdmin, "POST", "/users/delete", "username=bob", 302, "/users"},
      {admin, asAdmin, "POST", "/logout", "", 302, "/login?msg=Abgemeldet"},
  };
  for (const auto& step : steps) {
    std::vector<Header> headers = step.headers;
    if (step.method == "POST") {
      headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    }
    const ClientResponse res = step.client.request(step.method, step.target, headers, step.form);
    EXPECT_EQ(res.Status, step.status) << step.method << " " << step.target;
    EXPECT_EQ(res.header("Location"), step.location) << step.method << " " << step.target;
  }

  const Result<DB> db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  for (const std::string_view action :
       {kActionReport, kActionConfirm, kActionReasonAdd, kActionReasonDelete, kActionUserCreate,
        kActionUserResetPW, kActionUserToggleAdmin, kActionPWChange, kActionDelete,
        kActionUserDelete, kActionLogout}) {
    EXPECT_EQ(auditCount(db.value(), action), 1u) << action;
  }
  EXPECT_TRUE(db.value().Reports.empty());
}
