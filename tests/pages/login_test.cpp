#include "pages/login.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "routes.h"
#include "server/session_cookie.h"
#include "store/store.h"
#include "store/users.h"
#include "support/requests.h"
#include "support/store_fixture.h"

namespace {

// Compared as text, so the lower-case hex digits matter: "%C3%BC" would mean the same "ü" but
// fail.
constexpr std::string_view kFailedLocation = "/login?msg=Ung%c3%bcltige%20Anmeldedaten";

class LoginTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(createUser(store(), "anna", "geheim", false).ok());
  }

  Response post(std::string_view path, std::vector<Param> form) {
    Request req = makeRequest("POST", path, std::move(form));
    return routed(app(), req);
  }
  Response get(std::string_view target) {
    Request req = makeRequest("GET", target);
    return routed(app(), req);
  }
  AuditEntry lastAudit() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return db.Audit.empty() ? AuditEntry{} : db.Audit.front();
  }
  std::size_t auditSize() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return db.Audit.size();
  }
};

// A request that carries the session cookie a response has set.
Request withCookieFrom(const Response& res, Request req) {
  const std::string cookie = responseHeader(res, "Set-Cookie");
  // Set-Cookie carries attributes after the first semicolon, whereas a Cookie header takes the
  // bare pair: "session=abc; Path=/" becomes "session=abc".
  req.Headers.push_back({"Cookie", cookie.substr(0, cookie.find(';'))});
  return req;
}

}  // namespace

TEST_F(LoginTest, SuccessSetsCookieAndRecordsTrimmedName) {
  const Response res = post("/login", {{"username", " \u3000anna\t "}, {"password", "geheim"}});
  EXPECT_EQ(res.Status, 302u);
  EXPECT_EQ(responseHeader(res, "Location"), "/");
  EXPECT_EQ(responseHeader(res, "Set-Cookie").rfind("session=", 0), 0u);
  EXPECT_EQ(getSession(app().Cookie, withCookieFrom(res, makeRequest("GET", "/")))
                .value_or(Session{})
                .Username,
            "anna");

  const AuditEntry entry = lastAudit();
  EXPECT_EQ(entry.Actor, "anna");
  EXPECT_EQ(entry.Action, "login");
  EXPECT_EQ(entry.Details, "Erfolg");
  EXPECT_EQ(entry.IP, "127.0.0.1");
}

// A wrong password and an unknown name lead to the same redirect, so it does not tell which names
// exist. The difference shows in the audit log, which keeps the name as entered apart from outer
// blanks, with markup unescaped.
TEST_F(LoginTest, FailuresRedirectAlikeAndRecordTheEnteredName) {
  const struct {
    const char* what;
    std::vector<Param> form;
    const char* actor;
  } cases[] = {
      {"wrong password", {{"username", "anna"}, {"password", "falsch"}}, "anna"},
      {"password with trailing blank", {{"username", "anna"}, {"password", "geheim "}}, "anna"},
      {"name in other case", {{"username", "Anna"}, {"password", "geheim"}}, "Anna"},
      {"unknown name", {{"username", " nobody "}, {"password", "geheim"}}, "nobody"},
      {"empty form", {}, ""},
      {"markup in the name", {{"username", "<b>x</b>"}, {"password", "p"}}, "<b>x</b>"},
  };
  for (const auto& c : cases) {
    // The log grows from case to case, so each attempt is measured against the count just before
    // it.
    const std::size_t before = auditSize();
    const Response res = post("/login", c.form);
    EXPECT_EQ(res.Status, 302u) << c.what;
    EXPECT_EQ(responseHeader(res, "Location"), kFailedLocation) << c.what;
    EXPECT_EQ(responseHeader(res, "Set-Cookie"), "") << c.what;
    EXPECT_EQ(auditSize(), before + 1) << c.what;
    const AuditEntry entry = lastAudit();
    EXPECT_EQ(entry.Actor, c.actor) << c.what;
    EXPECT_EQ(entry.Action, "login") << c.what;
    EXPECT_EQ(entry.Details, "Fehlgeschlagen") << c.what;
  }
}

TEST_F(LoginTest, PageTexts) {
  const Response res = get("/login");
  EXPECT_EQ(res.Status, 200u);
  EXPECT_EQ(responseHeader(res, "Content-Type"), "text/html; charset=utf-8");
  const std::string page(res.body());
  // Texts that begin with ">" leave the attributes of their element open.
  for (const char* part : {
           "<html lang=\"de\">",
           "<title>Login · Pellomar</title>",
           ">Anmeldung</h1>",
           "<a class=\"badge\" href=\"/public\">🌐 View public Entries</a>",
           "<form method=\"POST\" action=\"/login\">",
           ">Nutzername</label>",
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
           "<input type=\"text\" id=\"username\" name=\"username\" autocomplete=\"username\" "
           "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" required>",
           ">Passwort</label>",
           "<input type=\"password\" id=\"password\" name=\"password\" "
           "autocomplete=\"current-password\" required>",
           "<button type=\"submit\">Einloggen</button>",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Neither line may appear here: SetUp has reset setupInfo, and the request has no msg parameter.
  EXPECT_EQ(page.find("Erstbenutzer"), std::string::npos);
  EXPECT_EQ(page.find("class=\"msg\""), std::string::npos);
}

TEST_F(LoginTest, FirstAccountLine) {
  app().Setup = {true, "chef<1>"};
  const std::string page(get("/login").body());
  EXPECT_NE(page.find("Erstbenutzer: <b>chef&lt;1&gt;</b> (bitte nach dem Login ändern)"),
            std::string::npos)
      << page;
}

// The message is decoded first and escaped afterwards: "%3Cscript%3E" becomes "<script>" and is
// shown as "&lt;script&gt;".
TEST_F(LoginTest, MessageShownDecodedAsText) {
  const struct {
    const char* target;
    const char* shown;
  } cases[] = {
      {"/login?msg=Ung%C3%BCltige%20Anmeldedaten",
       "<div class=\"msg\">Ungültige Anmeldedaten</div>"},
      {"/login?msg=Abgemeldet", "<div class=\"msg\">Abgemeldet</div>"},
      {"/login?msg=Zu%20viele%20Anmeldeversuche%20%E2%80%93%20bitte%20sp%C3%A4ter%20erneut",
       "<div class=\"msg\">Zu viele Anmeldeversuche – bitte später erneut</div>"},
      {"/login?msg=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
       "<div class=\"msg\">&lt;script&gt;alert(1)&lt;/script&gt;</div>"},
  };
  for (const auto& c : cases) {
    const std::string page(get(c.target).body());
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.target;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << c.target;
  }
}

TEST_F(LoginTest, ValidSessionStillSeesThePage) {
  Request req = withSession(app().Cookie, makeRequest("GET", "/login"), "anna");
  const Response res = routed(app(), req);
  EXPECT_EQ(res.Status, 200u);
  EXPECT_NE(res.body().find("Anmeldung"), std::string_view::npos);
}

TEST_F(LoginTest, LogoutWithoutCookieRecordsEmptyActor) {
  const Response res = post("/logout", {});
  EXPECT_EQ(res.Status, 302u);
  EXPECT_EQ(responseHeader(res, "Location"), "/login?msg=Abgemeldet");
  // The empty value and the expiry date in the past make the browser drop the cookie, even if the
  // request carried none.
  EXPECT_EQ(responseHeader(res, "Set-Cookie"),
            "session=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  const AuditEntry entry = lastAudit();
  EXPECT_EQ(entry.Actor, "");
  EXPECT_EQ(entry.Action, "logout");
  EXPECT_EQ(entry.Details, "");
}

TEST_F(LoginTest, LogoutRecordsTheCookiesUser) {
  Request req = withSession(app().Cookie, makeRequest("POST", "/logout"), "anna");
  const Response res = routed(app(), req);
  EXPECT_EQ(responseHeader(res, "Location"), "/login?msg=Abgemeldet");
  EXPECT_EQ(responseHeader(res, "Set-Cookie").rfind("session=;", 0), 0u);
  EXPECT_EQ(lastAudit().Actor, "anna");
  EXPECT_EQ(lastAudit().Action, "logout");
}
