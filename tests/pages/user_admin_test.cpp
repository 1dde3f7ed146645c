#include "pages/user_admin.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "routes.h"
#include "store/audit.h"
#include "store/store.h"
#include "store/users.h"
#include "support/failing_random.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
static_assert(kPasswordAlphabet.size() == 60);

// Points file descriptor 1 at path for the object's lifetime, so what handlers print can be read
// back and does not mix into the test output.
class StdoutTo {
 public:
  // Takes over fd.
  explicit StdoutTo(int fd) {
    EXPECT_GE(fd, 0);
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StdoutTo() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_ = -1;
};

std::vector<AuditEntry> auditLog() {
  const std::shared_ptr<const DB> held = programStore().snapshot();
  const DB& db = *held;
  return itemsOf(db.Audit);
}

bool isResetPasswordLine(const std::string& line) {
  return line.size() == 12 && line.find_first_not_of(kPasswordAlphabet) == std::string::npos;
}

// A pipe whose reader has gone away.
int pipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

class UserAdmin : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    seed(false);
  }

  // alice (admin) and bob; with secondAdmin also carol (admin).
  void seed(bool secondAdmin) {
    changeStore([&](DB& db) { db = DB{}; });
    ASSERT_TRUE(createUser("alice", "alicepw", true).ok());
    ASSERT_TRUE(createUser("bob", "bobpw", false).ok());
    if (secondAdmin) {
      ASSERT_TRUE(createUser("carol", "carolpw", true).ok());
    }
  }

  // Sends the request as user and returns the response; what it printed goes to printed.
  Response send(Request req, std::string_view user, std::string& printed) {
    const std::filesystem::path out = dir() / "stdout.txt";
    Response res;
    {
      StdoutTo redirect(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      Request authed = withSession(std::move(req), user);
      res = routeRequest(authed);
    }
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    printed = text.str();
    return res;
  }

  Response post(std::string_view path, std::vector<Param> form, std::string& printed) {
    return send(makeRequest("POST", path, std::move(form)), "alice", printed);
  }
};

}  // namespace

TEST(UserAdminRender, ShowsFormTableAndRowActions) {
  const std::string html = renderUsersPage(
      "alice", {{"alice", true, "01.02.2024 10:11"}, {"b&o<b>", false, "02.02.2024 09:00"}});
  EXPECT_THAT(html, HasSubstr("<title>Nutzerverwaltung · Meldesystem</title>"));
  EXPECT_THAT(html, HasSubstr("class=\"wrap w980\""));
  EXPECT_THAT(html, HasSubstr("<h1 class=\"h2\" id=\"users\">Nutzerverwaltung</h1>"));
  EXPECT_THAT(html, HasSubstr("<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
                              "aria-labelledby=\"users\">"));
  EXPECT_THAT(html, HasSubstr("<a class=\"badge\" href=\"/\">⬅ Zurück</a>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"badge\">👤 <bdi>alice</bdi></span>"));
  EXPECT_THAT(html, HasSubstr("<form class=\"row\" method=\"POST\" action=\"/users/create\">"));
  EXPECT_THAT(html, HasSubstr("<input type=\"text\" name=\"username\" "
                              "placeholder=\"neuer Nutzername\" aria-label=\"neuer Nutzername\" "
                              "autocomplete=\"off\" autocapitalize=\"none\" autocorrect=\"off\" "
                              "spellcheck=\"false\" required>"));
  EXPECT_THAT(html, HasSubstr("<input type=\"password\" name=\"password\" "
                              "placeholder=\"Passwort\" aria-label=\"Passwort\" "
                              "autocomplete=\"new-password\" required>"));
  EXPECT_THAT(html, HasSubstr("<label class=\"badge\"><input type=\"checkbox\" name=\"is_admin\" "
                              "value=\"1\"> Admin</label>"));
  EXPECT_THAT(html, HasSubstr("<button type=\"submit\">Anlegen</button>"));
  EXPECT_THAT(html, HasSubstr("<tr><th>Nutzer</th><th>Rolle</th><th>Erstellt</th>"
                              "<th>Aktionen</th></tr>"));
  EXPECT_THAT(html, HasSubstr("<tr><td class=\"break\">alice</td><td>Admin</td>"
                              "<td class=\"muted\">01.02.2024 10:11</td>"));
  EXPECT_THAT(html, HasSubstr("<tr><td class=\"break\">b&amp;o&lt;b&gt;</td><td>Nutzer</td>"
                              "<td class=\"muted\">02.02.2024 09:00</td>"));
  const std::string hidden = "<input type=\"hidden\" name=\"username\" value=\"b&amp;o&lt;b&gt;\">";
  EXPECT_THAT(html, HasSubstr("action=\"/users/resetpw\" onsubmit=\"return confirm('Passwort "
                              "wirklich zurücksetzen?')\">" +
                              hidden +
                              "<button type=\"submit\" class=\"secondary\" aria-label=\"Passwort "
                              "zurücksetzen: b&amp;o&lt;b&gt;\">Passwort zurücksetzen</button>"));
  EXPECT_THAT(html, HasSubstr("action=\"/users/toggleadmin\">" + hidden +
                              "<button type=\"submit\" class=\"secondary\" aria-label=\"Rolle "
                              "wechseln: b&amp;o&lt;b&gt;\">Rolle wechseln</button>"));
  EXPECT_THAT(html, HasSubstr("action=\"/users/delete\" onsubmit=\"return confirm('Nutzer "
                              "wirklich löschen?')\">" +
                              hidden +
                              "<button type=\"submit\" class=\"danger\" aria-label=\"Löschen: "
                              "b&amp;o&lt;b&gt;\">Löschen</button>"));
  EXPECT_THAT(html, Not(HasSubstr("Keine Nutzer vorhanden")));
}

TEST(UserAdminRender, NoUsersShowsOneMutedRowAcrossAllColumns) {
  EXPECT_THAT(renderUsersPage("alice", {}),
              HasSubstr("<tr><td colspan=\"4\" class=\"muted\">Keine Nutzer vorhanden</td></tr>"));
}

TEST_F(UserAdmin, ListsAccountsInStoredOrder) {
  std::string printed;
  const Response res = send(makeRequest("GET", "/users"), "alice", printed);
  ASSERT_EQ(res.Status, 200u);
  const std::string_view html = res.body();
  const std::size_t alice = html.find("<tr><td class=\"break\">alice</td><td>Admin</td>");
  const std::size_t bob = html.find("<tr><td class=\"break\">bob</td><td>Nutzer</td>");
  ASSERT_NE(alice, std::string_view::npos);
  ASSERT_NE(bob, std::string_view::npos);
  EXPECT_LT(alice, bob);
}

TEST_F(UserAdmin, ActionsRecordTheirOutcomeAndRedirect) {
  struct Case {
    const char* What;
    bool SecondAdmin;
    std::string_view Path;
    std::vector<Param> Form;
    std::string_view WantAction;  // empty: no audit entry at all
    std::string WantDetails;
    std::function<bool()> StoreAfter;
  };
  const std::string_view create = "/users/create";
  const Case cases[] = {
      {"empty password",
       false,
       create,
       {{"username", "dora"}, {"password", ""}},
       kActionUserCreateFailed,
       std::string(kErrEmpty),
       [] { return !getUser("dora"); }},
      {"blank name",
       false,
       create,
       {{"username", "  "}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrEmpty),
       [] { return !getUser("  "); }},
      {"control character inside the name",
       false,
       create,
       {{"username", "do\tra"}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrInvalidChars),
       [] { return programStore().snapshot()->Users.size() == 2; }},
      {"right-to-left override inside the name",
       false,
       create,
       {{"username", "dora\u202e"}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrInvalidChars),
       [] { return programStore().snapshot()->Users.size() == 2; }},
      {"zero-width space inside the name",
       false,
       create,
       {{"username", "do\u200bra"}, {"password", "pw"}},
       kActionUserCreate,
       "do\u200bra",
       [] { return authenticate("do\u200bra", "pw") && !getUser("dora"); }},
      {"existing name",
       false,
       create,
       {{"username", "bob"}, {"password", "x"}},
       kActionUserCreateFailed,
       std::string(kErrExists),
       [] { return authenticate("bob", "bobpw"); }},
      {"name differing in case",
       false,
       create,
       {{"username", "Bob"}, {"password", "x"}},
       kActionUserCreate,
       "Bob",
       [] { return authenticate("Bob", "x") && !isAdmin("Bob"); }},
      {"name trimmed, password not",
       false,
       create,
       {{"username", " dora\t"}, {"password", " pw "}},
       kActionUserCreate,
       "dora",
       [] { return authenticate("dora", " pw ") && !authenticate("dora", "pw"); }},
      {"is_admin 1",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}, {"is_admin", "1"}},
       kActionUserCreate,
       "dora",
       [] { return isAdmin("dora"); }},
      {"is_admin unchecked",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}},
       kActionUserCreate,
       "dora",
       [] { return getUser("dora") && !isAdmin("dora"); }},
      {"is_admin not 1",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}, {"is_admin", "true"}},
       kActionUserCreate,
       "dora",
       [] { return getUser("dora") && !isAdmin("dora"); }},
      {"reset unknown name",
       false,
       "/users/resetpw",
       {{"username", "ghost"}},
       kActionUserResetPWFailed,
       "ghost: " + std::string(kErrNotFound),
       [] { return !getUser("ghost"); }},
      {"reset name untrimmed",
       false,
       "/users/resetpw",
       {{"username", " bob"}},
       kActionUserResetPWFailed,
       " bob: " + std::string(kErrNotFound),
       [] { return authenticate("bob", "bobpw"); }},
      {"reset",
       false,
       "/users/resetpw",
       {{"username", "bob"}},
       kActionUserResetPW,
       "bob",
       [] { return !authenticate("bob", "bobpw"); }},
      {"toggle the only admin",
       false,
       "/users/toggleadmin",
       {{"username", "alice"}},
       kActionUserToggleAdminFailed,
       "alice: " + std::string(kErrLastAdminFlag),
       [] { return isAdmin("alice"); }},
      {"toggle a user",
       false,
       "/users/toggleadmin",
       {{"username", "bob"}},
       kActionUserToggleAdmin,
       "bob",
       [] { return isAdmin("bob"); }},
      {"toggle one of two admins",
       true,
       "/users/toggleadmin",
       {{"username", "carol"}},
       kActionUserToggleAdmin,
       "carol",
       [] { return !isAdmin("carol"); }},
      {"toggle unknown name",
       false,
       "/users/toggleadmin",
       {{"username", "ghost"}},
       "",
       "",
       [] { return isAdmin("alice") && !isAdmin("bob"); }},
      {"delete oneself as the only admin",
       false,
       "/users/delete",
       {{"username", "alice"}},
       kActionUserDeleteFailed,
       "alice: " + std::string(kErrLastAdminDelete),
       [] { return getUser("alice").has_value(); }},
      {"delete oneself beside another admin",
       true,
       "/users/delete",
       {{"username", "alice"}},
       kActionUserDeleteFailed,
       "alice: " + std::string(kErrOwnAccount),
       [] { return getUser("alice").has_value(); }},
      {"delete unknown name",
       false,
       "/users/delete",
       {{"username", "ghost"}},
       kActionUserDeleteFailed,
       "ghost: " + std::string(kErrNotFound),
       [] { return getUser("bob").has_value(); }},
      {"delete a user",
       false,
       "/users/delete",
       {{"username", "bob"}},
       kActionUserDelete,
       "bob",
       [] { return !getUser("bob") && getUser("alice"); }},
  };
  for (const Case& c : cases) {
    seed(c.SecondAdmin);
    std::string printed;
    const Response res = post(c.Path, c.Form, printed);
    EXPECT_EQ(res.Status, 302u) << c.What;
    ASSERT_FALSE(res.Headers.empty()) << c.What;
    EXPECT_EQ(res.Headers.front().Name, "Location") << c.What;
    EXPECT_EQ(res.Headers.front().Value, "/users") << c.What;
    EXPECT_TRUE(c.StoreAfter()) << c.What;

    const std::vector<AuditEntry> log = auditLog();
    if (c.WantAction.empty()) {
      EXPECT_TRUE(log.empty()) << c.What;
    } else {
      ASSERT_EQ(log.size(), 1u) << c.What;
      EXPECT_EQ(log[0].Actor, "alice") << c.What;
      EXPECT_EQ(log[0].Action, c.WantAction) << c.What;
      EXPECT_EQ(log[0].Details, c.WantDetails) << c.What;
    }

    const bool reset = c.Path == "/users/resetpw";
    if (reset) {
      ASSERT_EQ(printed.size(), 13u) << c.What << ": " << printed;
      EXPECT_EQ(printed.back(), '\n') << c.What;
      EXPECT_TRUE(isResetPasswordLine(printed.substr(0, 12))) << c.What << ": " << printed;
    } else {
      EXPECT_EQ(printed, "") << c.What;
    }
  }
}

TEST_F(UserAdmin, PrintedPasswordIsTheNewPassword) {
  std::string printed;
  post("/users/resetpw", {{"username", "bob"}}, printed);
  ASSERT_EQ(printed.size(), 13u) << printed;
  EXPECT_TRUE(authenticate("bob", printed.substr(0, 12))) << printed;
}

TEST_F(UserAdmin, ResetKeepsTheOldPasswordWhenItCannotBePrinted) {
  const struct {
    const char* What;
    std::function<int()> Open;
  } cases[] = {
      {"full device", [] { return open("/dev/full", O_WRONLY); }},
      {"reader gone", pipeWithoutReader},
  };
  for (const auto& c : cases) {
    seed(false);
    Response res;
    {
      StdoutTo broken(c.Open());
      Request req =
          withSession(makeRequest("POST", "/users/resetpw", {{"username", "bob"}}), "alice");
      res = routeRequest(req);
    }
    EXPECT_EQ(res.Status, 302u) << c.What;
    EXPECT_TRUE(authenticate("bob", "bobpw")) << c.What;
    const std::vector<AuditEntry> log = auditLog();
    ASSERT_EQ(log.size(), 1u) << c.What;
    EXPECT_EQ(log[0].Action, kActionUserResetPWFailed) << c.What;
    EXPECT_THAT(log[0].Details, testing::StartsWith("bob: ")) << c.What;
    EXPECT_GT(log[0].Details.size(), std::string("bob: ").size()) << c.What;
  }
}

// Without a random source no password or hash is made up: the action fails into the audit log,
// nothing is printed and every account stays as it was.
TEST_F(UserAdmin, ABrokenRandomSourceFailsIntoTheAuditLog) {
  const struct {
    const char* What;
    std::string Path;
    std::vector<Param> Form;
    std::string_view WantAction;
    std::string DetailsStart;
  } cases[] = {
      {"create",
       "/users/create",
       {{"username", "dora"}, {"password", "dorapw"}},
       kActionUserCreateFailed,
       std::string(kRandomSourceError)},
      {"reset",
       "/users/resetpw",
       {{"username", "bob"}},
       kActionUserResetPWFailed,
       "bob: " + std::string(kRandomSourceError)},
  };
  for (const auto& c : cases) {
    seed(false);
    const List<User> before = programStore().snapshot()->Users;
    std::string printed;
    Response res;
    {
      FailingRandomSource broken;
      res = post(c.Path, c.Form, printed);
    }
    EXPECT_EQ(res.Status, 302u) << c.What;
    EXPECT_EQ(printed, "") << c.What;
    EXPECT_TRUE(programStore().snapshot()->Users == before) << c.What;
    const std::vector<AuditEntry> log = auditLog();
    ASSERT_EQ(log.size(), 1u) << c.What;
    EXPECT_EQ(log[0].Action, c.WantAction) << c.What;
    EXPECT_THAT(log[0].Details, testing::StartsWith(c.DetailsStart)) << c.What;
  }
}

TEST_F(UserAdmin, RoleChangeAppliesToTheNextRequestWithTheSameCookie) {
  const Request bobsPage = withSession(makeRequest("GET", "/users"), "bob");
  const auto bobGets = [&] {
    Request req = bobsPage;
    return routeRequest(req).Status;
  };
  std::string printed;
  ASSERT_EQ(bobGets(), 403u);
  post("/users/toggleadmin", {{"username", "bob"}}, printed);
  EXPECT_EQ(bobGets(), 200u) << "after promotion";
  post("/users/toggleadmin", {{"username", "bob"}}, printed);
  EXPECT_EQ(bobGets(), 403u) << "after demotion";
}
