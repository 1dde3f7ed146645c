// pellomar-admin, the real binary, on the data file of a real server: what each command writes,
// and that a change is refused while the server holds the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/users.h"
#include "support/admin_tool.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

using testing::HasSubstr;

namespace {

constexpr const char* kAdminPass = "admin-tool-pw";
// The characters a printed password may consist of; I, O, l, 0 and 1, which are easily misread,
// are not among them.
constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";

// A server that has made its data file with the first account "admin" and a member "bob".
class AdminToolTest : public testing::Test {
 protected:
  // Each test of this fixture begins with the server running and holding its data file; a test
  // that changes the file through the tool must stop it first. A fatal failure here keeps the test
  // body from running.
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.stderrText();
    HTTPClient client(server_.port());
    ASSERT_FALSE(logInAdminAndMember(client, "admin", kAdminPass).Member.empty());
  }

  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so comparing with
  // 0600 also fails when one of those is set. If stat fails, the zeroed struct gives 0 and the
  // failure is recorded.
  mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  ServerProcess server_{{.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kAdminPass}}}};
};

TEST_F(AdminToolTest, ResetPasswordPrintsANewPasswordThatLogsInAndIsAudited) {
  // The tool refuses a change while the server holds the file.
  server_.kill();
  const ToolRun run = runAdminTool(server_.dataFile(), {"reset-password", "bob"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr, "");
  // One line holding just the password. This must be an ASSERT, since back() below needs a
  // non-empty string.
  ASSERT_EQ(run.Stdout.size(), kResetPasswordLength + 1) << run.Stdout;
  EXPECT_EQ(run.Stdout.back(), '\n');
  const std::string password = run.Stdout.substr(0, kResetPasswordLength);
  EXPECT_EQ(password.find_first_not_of(kPasswordAlphabet), std::string::npos) << password;
  EXPECT_EQ(modeOf(server_.dataFile()), 0600u);

  // Reads the file while no server runs, so the newest entry is the tool's own and not one of a
  // later login.
  const Result<DB> stored = storedDB(server_);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  // The audit list has its newest entry first.
  const AuditEntry& newest = stored.value().Audit[0];
  EXPECT_EQ(newest.Actor, "pellomar-admin");
  EXPECT_EQ(newest.Action, "user_resetpw");
  EXPECT_EQ(newest.Details, "bob");
  EXPECT_EQ(newest.IP, "");

  // The restarted server knows only what the file holds, so these logins show that the new
  // password was really stored. An empty cookie means that the login failed.
  ASSERT_TRUE(server_.start()) << server_.stderrText();
  HTTPClient client(server_.port());
  EXPECT_EQ(loginCookie(client, "bob", "bob-pw"), "") << "the old password still works";
  EXPECT_NE(loginCookie(client, "bob", password), "") << "the printed password does not";
  EXPECT_NE(loginCookie(client, "admin", kAdminPass), "") << "another account changed";
}

// Each refusal must give status 1, a message on stderr, nothing on stdout and an untouched data
// file.
TEST_F(AdminToolTest, AChangeIsRefusedWhileTheServerRunsOrWhenItFindsNoAccount) {
  // A link to the server's data file names the same file and the same lock.
  const std::filesystem::path link = server_.dir() / "linked.json";
  std::filesystem::create_symlink(server_.dataFile(), link);
  const struct {
    std::string what;
    bool serverRuns;
    bool throughLink;
    std::string name, message;
  } cases[] = {
      {"server running", true, false, "bob", "wird schon von einem anderen Prozess benutzt"},
      {"server running, the file given as a link", true, true, "bob",
       "wird schon von einem anderen Prozess benutzt"},
      {"no such account", false, false, "nobody", "nobody: nicht gefunden"},
  };
  for (const auto& c : cases) {
    if (c.serverRuns) {
      ASSERT_TRUE(server_.start()) << server_.stderrText();
    } else {
      // With the server stopped the lock is free, so the missing account is the only reason left
      // to refuse.
      server_.kill();
    }
    // Taken once the server is in the state the case wants, so that a difference afterwards can
    // only come from the tool's run.
    const std::string before = server_.dataFileText();
    const ToolRun run =
        runAdminTool(c.throughLink ? link : server_.dataFile(), {"reset-password", c.name});
    EXPECT_EQ(run.Status, 1) << c.what;
    EXPECT_THAT(run.Stderr, HasSubstr(c.message)) << c.what;
    EXPECT_EQ(run.Stdout, "") << c.what << ": a password that was never set";
    EXPECT_EQ(server_.dataFileText(), before) << c.what;
  }
  // The last case left the server stopped. Bob's old password must still work after all the
  // refused resets.
  ASSERT_TRUE(server_.start()) << server_.stderrText();
  HTTPClient client(server_.port());
  EXPECT_NE(loginCookie(client, "bob", "bob-pw"), "");
}

// Unlike a reset, a backup must succeed while the server holds the file.
TEST_F(AdminToolTest, BackupWritesTheWholeFileWhileTheServerRuns) {
  const std::filesystem::path copy = server_.dir() / "backup.json";
  const ToolRun run = runAdminTool(server_.dataFile(), {"backup", copy.string()});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  std::ifstream in(copy, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared before any further login, because a login adds an audit entry and so changes the data
  // file.
  EXPECT_EQ(copied, server_.dataFileText());
  EXPECT_EQ(modeOf(copy), 0600u);

  // Source and target are the same file here; the tool must refuse, and the login below shows that
  // the server and its accounts are unharmed.
  const ToolRun onItself =
      runAdminTool(server_.dataFile(), {"backup", server_.dataFile().string()});
  EXPECT_EQ(onItself.Status, 1);
  EXPECT_THAT(onItself.Stderr, HasSubstr("ist die Datendatei selbst"));
  HTTPClient client(server_.port());
  EXPECT_NE(loginCookie(client, "bob", "bob-pw"), "") << "the server serves on";
}

TEST_F(AdminToolTest, CheckSaysWhatTheFileHoldsOrWhyItCannotBeRead) {
  const ToolRun found = runAdminTool(server_.dataFile(), {"check"});
  EXPECT_EQ(found.Status, 0) << found.Stderr;
  // The line end belongs to the expected text: it pins the list of admins to this one name, and
  // below it keeps a count of 3 from matching 30.
  EXPECT_THAT(found.Stdout, HasSubstr("Nutzer: 2, davon Admins: 1: admin\n"));
  EXPECT_THAT(found.Stdout, HasSubstr("Meldungen: 0, davon Gemeldet: 0, Bestätigt: 0\n"));
  EXPECT_THAT(found.Stdout, HasSubstr("Audit-Einträge: 3\n"));  // two logins, bob's creation

  // Stopped so that the server cannot write its own data over the broken texts.
  server_.kill();
  // Only the path and the colon before the reason are expected, so the parser's wording may change
  // without breaking the test.
  const struct {
    std::string what, text, message;
  } broken[] = {
      {"not JSON", "{\"users\": [", server_.dataFile().string() + ": "},
      {"a wrong type", "{\"users\": 7}", server_.dataFile().string() + ": "},
  };
  for (const auto& c : broken) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // tool starts.
    std::ofstream(server_.dataFile(), std::ios::binary | std::ios::trunc) << c.text;
    const ToolRun run = runAdminTool(server_.dataFile(), {"check"});
    EXPECT_EQ(run.Status, 1) << c.what;
    EXPECT_THAT(run.Stderr, HasSubstr(c.message)) << c.what;
  }
  std::filesystem::remove(server_.dataFile());
  const ToolRun none = runAdminTool(server_.dataFile(), {"check"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_THAT(none.Stderr, HasSubstr("nicht gefunden"));
}

// Status 2 stands for a wrong call, apart from status 1 for a command that was understood but
// failed.
TEST(AdminTool, AWrongCallShowsTheUsage) {
  const ServerProcess unstarted;  // only for its directory
  // In turn: no command, a missing name, one argument too many, and a command the tool does not
  // know.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"reset-password"}, {"reset-password", "a", "b"}, {"restore", "x"}}) {
    const ToolRun run = runAdminTool(unstarted.dataFile(), args);
    EXPECT_EQ(run.Status, 2) << testing::PrintToString(args);
    EXPECT_THAT(run.Stderr, HasSubstr("Aufruf: pellomar-admin")) << testing::PrintToString(args);
  }
}

}  // namespace
