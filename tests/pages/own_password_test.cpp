#include "pages/own_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "pages/login.h"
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

class OwnPassword : public AppTest {
 protected:
  std::vector<AuditEntry> auditLog() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return itemsOf(db.Audit);
  }

  std::string storedHash(std::string_view name) {
    const std::optional<User> user = getUser(store(), name);
    return user ? user->PasswordHash : "";
  }

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(createUser(store(), "admin", "adminpw", true).ok());
    ASSERT_TRUE(createUser(store(), "bob", "oldpw", false).ok());
  }

  // bob's password unchanged and one failed change in the audit log; its details.
  std::string expectFailedChange(const std::string& hashBefore) {
    EXPECT_EQ(storedHash("bob"), hashBefore);
    EXPECT_TRUE(authenticate(store(), "bob", "oldpw"));
    const std::vector<AuditEntry> log = auditLog();
    EXPECT_EQ(log.size(), 1u);
    if (log.size() != 1) return "";
    EXPECT_EQ(log[0].Actor, "bob");
    EXPECT_EQ(log[0].Action, kActionPWChangeFailed);
    return log[0].Details;
  }

  Response change(std::string_view oldPassword, std::string_view newPassword) {
    Request req = withSession(
        app().Cookie,
        makeRequest("POST", "/me",
                    {{"old", std::string(oldPassword)}, {"new", std::string(newPassword)}}),
        "bob");
    return routed(app(), req);
  }
};

}  // namespace

TEST(OwnPasswordRender, ShowsTheCentredCardWithFormAndOptionalMessage) {
  const std::string html = renderMePage("b<o>b", "");
  EXPECT_THAT(html, HasSubstr("<title>Passwort ändern · Meldesystem</title>"));
  EXPECT_THAT(html, HasSubstr("<main class=\"center\"><div class=\"card solo solo480\">"));
  EXPECT_THAT(html, HasSubstr("<a href=\"/\">⬅ Zurück</a><span>👤 <bdi>b&lt;o&gt;b</bdi></span>"));
  EXPECT_THAT(html, HasSubstr("<h1 class=\"h2 me-title\">Passwort ändern</h1>"));
  EXPECT_THAT(html, HasSubstr("method=\"POST\" action=\"/me\">"
                              "<input type=\"password\" name=\"old\" "
                              "placeholder=\"Altes Passwort\" aria-label=\"Altes Passwort\" "
                              "autocomplete=\"current-password\" required>"
                              "<input type=\"password\" name=\"new\" "
                              "placeholder=\"Neues Passwort\" aria-label=\"Neues Passwort\" "
                              "autocomplete=\"new-password\" required>"
                              "<button type=\"submit\">Speichern</button></form>"));
  EXPECT_THAT(html, Not(HasSubstr("me-msg\">")));

  EXPECT_THAT(renderMePage("bob", kMsgPasswordSaved),
              HasSubstr("</form>\n<div class=\"me-msg\">Gespeichert</div>"));
}

TEST_F(OwnPassword, GetShowsThePageWithoutMessage) {
  Request req = withSession(app().Cookie, makeRequest("GET", "/me"), "bob");
  const Response res = routed(app(), req);
  ASSERT_EQ(res.Status, 200u);
  EXPECT_THAT(std::string(res.body()), HasSubstr("👤 <bdi>bob</bdi>"));
  EXPECT_THAT(std::string(res.body()), Not(HasSubstr("me-msg\">")));
  EXPECT_TRUE(auditLog().empty());
}

TEST_F(OwnPassword, WrongOldPasswordKeepsTheHash) {
  const std::string before = storedHash("bob");
  // The trailing blank alone makes the old password wrong, as passwords are not trimmed. The
  // answer is still 200, since the error is shown on the page itself.
  const Response res = change("oldpw ", "newpw");
  ASSERT_EQ(res.Status, 200u);
  EXPECT_THAT(std::string(res.body()), HasSubstr(">Altes Passwort falsch<"));
  EXPECT_EQ(expectFailedChange(before), "falsches altes Passwort");
}

// The change fails into the audit log; the page shows no message, since "Gespeichert" would be
// untrue and the platform's text is not for the page.
TEST_F(OwnPassword, ABrokenRandomSourceKeepsTheOldPassword) {
  const std::string before = storedHash("bob");
  // Declared outside the block so that broken is destroyed right after the change and the checks
  // below run without it.
  Response res;
  {
    FailingRandomSource broken;
    res = change("oldpw", "newpw");
  }
  ASSERT_EQ(res.Status, 200u);
  EXPECT_THAT(std::string(res.body()), Not(HasSubstr("me-msg\">")));
  // Compares the beginning only, because more text may follow the fixed part.
  EXPECT_THAT(expectFailedChange(before), testing::StartsWith(std::string(kRandomSourceError)));
}

TEST_F(OwnPassword, ChangeReplacesTheOldPassword) {
  const Response res = change("oldpw", " new pw ");
  ASSERT_EQ(res.Status, 200u);
  EXPECT_THAT(std::string(res.body()), HasSubstr(">Gespeichert<"));
  EXPECT_FALSE(authenticate(store(), "bob", "oldpw"));
  EXPECT_TRUE(authenticate(store(), "bob", " new pw "));
  EXPECT_TRUE(authenticate(store(), "admin", "adminpw")) << "another account changed";
  const std::vector<AuditEntry> log = auditLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Actor, "bob");
  EXPECT_EQ(log[0].Action, kActionPWChange);
  EXPECT_EQ(log[0].Details, "");
}

TEST_F(OwnPassword, SamePasswordAgainGetsANewSalt) {
  const std::string before = storedHash("bob");
  ASSERT_EQ(change("oldpw", "oldpw").Status, 200u);
  const std::string after = storedHash("bob");
  EXPECT_NE(after, before);
  EXPECT_TRUE(authenticate(store(), "bob", "oldpw"));
}

TEST_F(OwnPassword, UserGoneSinceTheSessionCheckGets401) {
  Request req = makeRequest("POST", "/me", {{"old", "x"}, {"new", "y"}});
  req.User = "ghost";
  TestReply reply = testReply();
  handleMe(app(), req, std::move(reply.Sent));
  const Response res = reply.Answer.get();
  EXPECT_EQ(res.Status, 401u);
  EXPECT_EQ(res.Body, nullptr);
  EXPECT_TRUE(auditLog().empty());
}
