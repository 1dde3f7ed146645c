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

#include "auth/session.h"
#include "routes.h"
#include "server/session_cookie.h"
#include "store/audit.h"
#include "store/store.h"
#include "store/users.h"
#include "support/failing_random.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
// Catches a character lost or doubled while editing the list, which would otherwise quietly loosen
// or tighten the password check.
static_assert(kPasswordAlphabet.size() == 60);

// Points file descriptor 1 at path for the object's lifetime, so what handlers print can be read
// back and does not mix into the test output.
class StdoutTo {
 public:
  // Takes over fd.
  explicit StdoutTo(int fd) {
    // A constructor cannot use the ASSERT macros, which return from the function. A bad descriptor
    // is therefore reported and the object still made; dup2 then fails and standard output stays
    // where it was.
    EXPECT_GE(fd, 0);
    // Text already buffered belongs to the old target. Without this flush it would land in the new
    // one and be taken for the handler's output.
    std::fflush(stdout);
    // A second descriptor for the old target, because dup2 closes what descriptor 1 referred to
    // and the destructor has to bring it back.
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    // Descriptor 1 now keeps the target open by itself, so the one passed in would only leak.
    close(fd);
  }
  ~StdoutTo() {
    // Pushes out what the handler left in the buffer while descriptor 1 still points at the
    // target. After the dup2 it would go to the test output and be missing from the file.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_ = -1;
};

// Takes the line without its newline. Both length and characters count: eleven good characters
// fail, and so do twelve with a 0 among them.
bool isResetPasswordLine(const std::string& line) {
  return line.size() == 12 && line.find_first_not_of(kPasswordAlphabet) == std::string::npos;
}

// A pipe whose reader has gone away.
int pipeWithoutReader() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  // With no read end left, a write to the other end fails with EPIPE, provided SIGPIPE does not
  // end the process first.
  close(ends[0]);
  return ends[1];
}

class UserAdmin : public AppTest {
 protected:
  std::vector<AuditEntry> auditLog() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return itemsOf(db.Audit);
  }

  void SetUp() override {
    AppTest::SetUp();
    seed(false);
  }

  // alice (admin) and bob; with secondAdmin also carol (admin).
  void seed(bool secondAdmin) {
    changeStore([&](DB& db) { db = DB{}; });
    ASSERT_TRUE(createUser(store(), "alice", "alicepw", true).ok());
    ASSERT_TRUE(createUser(store(), "bob", "bobpw", false).ok());
    if (secondAdmin) {
      ASSERT_TRUE(createUser(store(), "carol", "carolpw", true).ok());
    }
  }

  // Sends the request as user and returns the response; what it printed goes to printed.
  Response send(Request req, std::string_view user, std::string& printed) {
    return sendAuthed(withSession(app().Cookie, std::move(req), user), printed);
  }

  // Sends a request that carries its session cookie already.
  Response sendAuthed(Request authed, std::string& printed) {
    const std::filesystem::path out = dir() / "stdout.txt";
    Response res;
    {
      StdoutTo redirect(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      res = routed(app(), authed);
    }
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    printed = text.str();
    return res;
  }

  // alice is an admin after either kind of seeding, so the actions are permitted and the audit
  // entries carry her name.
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

TEST(UserAdminRender, ResetNotesStandAboveTheFormEscaped) {
  const std::string html =
      renderUsersPage("alice", {{"alice", true, "01.02.2024 10:11"}},
                      {{"b&o<b>", "Ab#cd%Ef@h23"}, {"\u05D3\u05E0\u05D4", "Zz9@#%yYxXwW"}});
  const std::size_t first = html.find(
      "<p class=\"notice\">Neues Passwort für <bdi>b&amp;o&lt;b&gt;</bdi>: "
      "Ab#cd%Ef@h23</p>\n<p class=\"notice\">Neues Passwort für "
      "<bdi>\u05D3\u05E0\u05D4</bdi>: Zz9@#%yYxXwW</p>\n");
  ASSERT_NE(first, std::string::npos) << html;
  EXPECT_LT(html.find("<span class=\"badge\">👤 <bdi>alice</bdi></span>"), first);
  EXPECT_LT(first, html.find("action=\"/users/create\""));
  EXPECT_THAT(renderUsersPage("alice", {}), Not(HasSubstr("Neues Passwort")));
}

TEST(UserAdminRender, NoUsersShowsOneMutedRowAcrossAllColumns) {
  // The span of 4 matches the header's columns Nutzer, Rolle, Erstellt and Aktionen; a new column
  // has to change both.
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
  // Both rows must be found before their positions are compared: npos is the largest value, so a
  // missing bob would pass the comparison below.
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
       [this] { return !getUser(store(), "dora"); }},
      {"blank name",
       false,
       create,
       {{"username", "  "}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrEmpty),
       [this] { return !getUser(store(), "  "); }},
      {"control character inside the name",
       false,
       create,
       {{"username", "do\tra"}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrInvalidChars),
       [this] { return store().snapshot()->Users.size() == 2; }},
      {"right-to-left override inside the name",
       false,
       create,
       {{"username", "dora\u202e"}, {"password", "pw"}},
       kActionUserCreateFailed,
       std::string(kErrInvalidChars),
       [this] { return store().snapshot()->Users.size() == 2; }},
      {"zero-width space inside the name",
       false,
       create,
       {{"username", "do\u200bra"}, {"password", "pw"}},
       kActionUserCreate,
       "do\u200bra",
       [this] { return authenticate(store(), "do\u200bra", "pw") && !getUser(store(), "dora"); }},
      {"existing name",
       false,
       create,
       {{"username", "bob"}, {"password", "x"}},
       kActionUserCreateFailed,
       std::string(kErrExists),
       [this] { return authenticate(store(), "bob", "bobpw"); }},
      {"name differing in case",
       false,
       create,
       {{"username", "Bob"}, {"password", "x"}},
       kActionUserCreate,
       "Bob",
       [this] { return authenticate(store(), "Bob", "x") && !isAdmin(store(), "Bob"); }},
      {"name trimmed, password not",
       false,
       create,
       {{"username", " dora\t"}, {"password", " pw "}},
       kActionUserCreate,
       "dora",
       [this] {
         return authenticate(store(), "dora", " pw ") && !authenticate(store(), "dora", "pw");
       }},
      {"is_admin 1",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}, {"is_admin", "1"}},
       kActionUserCreate,
       "dora",
       [this] { return isAdmin(store(), "dora"); }},
      {"is_admin unchecked",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}},
       kActionUserCreate,
       "dora",
       [this] { return getUser(store(), "dora") && !isAdmin(store(), "dora"); }},
      {"is_admin not 1",
       false,
       create,
       {{"username", "dora"}, {"password", "pw"}, {"is_admin", "true"}},
       kActionUserCreate,
       "dora",
       [this] { return getUser(store(), "dora") && !isAdmin(store(), "dora"); }},
      {"reset unknown name",
       false,
       "/users/resetpw",
       {{"username", "ghost"}},
       kActionUserResetPWFailed,
       "ghost: " + std::string(kErrNotFound),
       [this] { return !getUser(store(), "ghost"); }},
      {"reset name untrimmed",
       false,
       "/users/resetpw",
       {{"username", " bob"}},
       kActionUserResetPWFailed,
       " bob: " + std::string(kErrNotFound),
       [this] { return authenticate(store(), "bob", "bobpw"); }},
      {"reset",
       false,
       "/users/resetpw",
       {{"username", "bob"}},
       kActionUserResetPW,
       "bob",
       [this] { return !authenticate(store(), "bob", "bobpw"); }},
      {"toggle the only admin",
       false,
       "/users/toggleadmin",
       {{"username", "alice"}},
       kActionUserToggleAdminFailed,
       "alice: " + std::string(kErrLastAdminFlag),
       [this] { return isAdmin(store(), "alice"); }},
      {"toggle a user",
       false,
       "/users/toggleadmin",
       {{"username", "bob"}},
       kActionUserToggleAdmin,
       "bob",
       [this] { return isAdmin(store(), "bob"); }},
      {"toggle one of two admins",
       true,
       "/users/toggleadmin",
       {{"username", "carol"}},
       kActionUserToggleAdmin,
       "carol",
       [this] { return !isAdmin(store(), "carol"); }},
      {"toggle unknown name",
       false,
       "/users/toggleadmin",
       {{"username", "ghost"}},
       "",
       "",
       [this] { return isAdmin(store(), "alice") && !isAdmin(store(), "bob"); }},
      {"delete oneself as the only admin",
       false,
       "/users/delete",
       {{"username", "alice"}},
       kActionUserDeleteFailed,
       "alice: " + std::string(kErrLastAdminDelete),
       [this] { return getUser(store(), "alice").has_value(); }},
      {"delete oneself beside another admin",
       true,
       "/users/delete",
       {{"username", "alice"}},
       kActionUserDeleteFailed,
       "alice: " + std::string(kErrOwnAccount),
       [this] { return getUser(store(), "alice").has_value(); }},
      {"delete unknown name",
       false,
       "/users/delete",
       {{"username", "ghost"}},
       kActionUserDeleteFailed,
       "ghost: " + std::string(kErrNotFound),
       [this] { return getUser(store(), "bob").has_value(); }},
      {"delete a user",
       false,
       "/users/delete",
       {{"username", "bob"}},
       kActionUserDelete,
       "bob",
       [this] { return !getUser(store(), "bob") && getUser(store(), "alice"); }},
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
  EXPECT_TRUE(authenticate(store(), "bob", printed.substr(0, 12))) << printed;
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
      Request req = withSession(
          app().Cookie, makeRequest("POST", "/users/resetpw", {{"username", "bob"}}), "alice");
      res = routed(app(), req);
    }
    EXPECT_EQ(res.Status, 302u) << c.What;
    EXPECT_TRUE(authenticate(store(), "bob", "bobpw")) << c.What;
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
    const List<User> before = store().snapshot()->Users;
    std::string printed;
    Response res;
    {
      FailingRandomSource broken;
      res = post(c.Path, c.Form, printed);
    }
    EXPECT_EQ(res.Status, 302u) << c.What;
    EXPECT_EQ(printed, "") << c.What;
    EXPECT_TRUE(store().snapshot()->Users == before) << c.What;
    const std::vector<AuditEntry> log = auditLog();
    ASSERT_EQ(log.size(), 1u) << c.What;
    EXPECT_EQ(log[0].Action, c.WantAction) << c.What;
    EXPECT_THAT(log[0].Details, testing::StartsWith(c.DetailsStart)) << c.What;
  }
}

TEST_F(UserAdmin, RoleChangeAppliesToTheNextRequestWithTheSameCookie) {
  const Request bobsPage = withSession(app().Cookie, makeRequest("GET", "/users"), "bob");
  const auto bobGets = [&] {
    Request req = bobsPage;
    return routed(app(), req).Status;
  };
  std::string printed;
  ASSERT_EQ(bobGets(), 403u);
  post("/users/toggleadmin", {{"username", "bob"}}, printed);
  EXPECT_EQ(bobGets(), 200u) << "after promotion";
  post("/users/toggleadmin", {{"username", "bob"}}, printed);
  EXPECT_EQ(bobGets(), 403u) << "after demotion";
}

// The password of a reset is shown once, on the next GET of the list by the very session that
// made it: not to another session of the same admin, not to a HEAD, not on a reload.
TEST_F(UserAdmin, ResetPasswordIsShownOnceToTheSessionThatMadeIt) {
  // Two sessions of alice with cookies of their own: issued in different seconds.
  const auto cookieOf = [this](std::int64_t issued) {
    return Header{"Cookie",
                  app().Cookie.Name + "=" + encodeSession(app().Cookie.Key, "alice", issued)};
  };
  const Header mine = cookieOf(nowUnix() + 1);
  const Header other = cookieOf(nowUnix() + 2);
  const auto as = [this](const Header& cookie, std::string_view method, std::string_view path,
                         std::vector<Param> form = {}) {
    Request req = makeRequest(method, path, std::move(form));
    req.Headers.push_back(cookie);
    std::string printed;
    Response res = sendAuthed(std::move(req), printed);
    return std::pair(std::move(res), printed);
  };
  const auto notesIn = [](const Response& res) {
    std::vector<std::string> notes;
    const std::string_view html = res.body();
    const std::string_view open = "<p class=\"notice\">";
    for (std::size_t at = html.find(open); at != std::string_view::npos;
         at = html.find(open, at + 1)) {
      notes.emplace_back(html.substr(at, html.find("</p>", at) - at));
    }
    return notes;
  };
  const std::string_view kNote = "<p class=\"notice\">Neues Passwort für <bdi>";

  const auto [reset, printed] = as(mine, "POST", "/users/resetpw", {{"username", "bob"}});
  ASSERT_EQ(reset.Status, 302u);
  EXPECT_EQ(responseHeader(reset, "Location"), "/users");
  ASSERT_EQ(printed.size(), 13u) << "standard output keeps its line";
  const std::string password = printed.substr(0, 12);
  as(mine, "POST", "/users/resetpw", {{"username", "ghost"}});  // a failed reset leaves none

  for (const auto& [cookie, method] : {std::pair(other, "GET"), std::pair(mine, "HEAD")}) {
    const Response res = as(cookie, method, "/users").first;
    EXPECT_EQ(res.Status, 200u) << method;
    EXPECT_TRUE(notesIn(res).empty()) << method << ": " << res.body();
  }
  const Response shown = as(mine, "GET", "/users").first;
  EXPECT_EQ(notesIn(shown),
            std::vector<std::string>{std::string(kNote) + "bob</bdi>: " + password});
  EXPECT_EQ(responseHeader(shown, "Cache-Control"), "no-store");
  EXPECT_TRUE(authenticate(store(), "bob", password));
  EXPECT_TRUE(notesIn(as(mine, "GET", "/users").first).empty()) << "a reload shows none";

  // Two resets before the list: both are shown, in their order.
  const std::string first = as(mine, "POST", "/users/resetpw", {{"username", "bob"}}).second;
  const std::string second = as(mine, "POST", "/users/resetpw", {{"username", "alice"}}).second;
  ASSERT_EQ(first.size(), 13u);
  ASSERT_EQ(second.size(), 13u);
  EXPECT_EQ(
      notesIn(as(mine, "GET", "/users").first),
      (std::vector<std::string>{std::string(kNote) + "bob</bdi>: " + first.substr(0, 12),
                                std::string(kNote) + "alice</bdi>: " + second.substr(0, 12)}));
  EXPECT_TRUE(notesIn(as(other, "GET", "/users").first).empty());
}
