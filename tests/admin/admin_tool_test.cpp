// pellomar-admin, the real binary, on the data file of a real server: what each command writes,
// and that a change is refused while the server holds the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_start.h"
#include "store/users.h"
#include "support/admin_tool.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/spawn.h"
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

TEST_F(AdminToolTest, AChangeIsRefusedWhileTheServerRunsOrWhenItFindsNoAccount) {
  // A link to the server's data file names the same file and the same lock.
  const std::filesystem::path link = server_.dir() / "linked.json";
  std::filesystem::create_symlink(server_.dataFile(), link);
  const std::filesystem::path aside = server_.dir() / "aside.json";
  const struct {
    std::string what;
    bool serverRuns;
    bool throughLink;
    bool fileMissing;
    std::string name, message;
  } cases[] = {
      {"server running", true, false, false, "bob", "wird schon von einem anderen Prozess benutzt"},
      {"server running, the file given as a link", true, true, false, "bob",
       "wird schon von einem anderen Prozess benutzt"},
      {"no such account", false, false, false, "nobody", "nobody: nicht gefunden"},
      // Only a server makes a new file: a reset on a fresh one would find no account anyway.
      {"no data file", false, false, true, "bob", server_.dataFile().string() + ": nicht gefunden"},
  };
  for (const auto& c : cases) {
    if (c.serverRuns) {
      ASSERT_TRUE(server_.start()) << server_.stderrText();
    } else {
      server_.kill();
    }
    if (c.fileMissing) std::filesystem::rename(server_.dataFile(), aside);
    const std::string before = server_.dataFileText();
    const ToolRun run =
        runAdminTool(c.throughLink ? link : server_.dataFile(), {"reset-password", c.name});
    EXPECT_EQ(run.Status, 1) << c.what;
    EXPECT_THAT(run.Stderr, HasSubstr(c.message)) << c.what;
    EXPECT_EQ(run.Stdout, "") << c.what << ": a password that was never set";
    EXPECT_EQ(server_.dataFileText(), before) << c.what;
    EXPECT_EQ(std::filesystem::exists(server_.dataFile()), !c.fileMissing) << c.what;
    if (c.fileMissing) std::filesystem::rename(aside, server_.dataFile());
  }
  ASSERT_TRUE(server_.start()) << server_.stderrText();
  HTTPClient client(server_.port());
  EXPECT_NE(loginCookie(client, "bob", "bob-pw"), "");
}

TEST_F(AdminToolTest, BackupWritesTheWholeFileWhileTheServerRuns) {
  const std::filesystem::path copy = server_.dir() / "backup.json";
  const ToolRun run = runAdminTool(server_.dataFile(), {"backup", copy.string()});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, copy.string() + "\n");
  EXPECT_EQ(fileText(copy), server_.dataFileText());
  EXPECT_EQ(modeOf(copy), 0600u);

  const ToolRun onItself =
      runAdminTool(server_.dataFile(), {"backup", server_.dataFile().string()});
  EXPECT_EQ(onItself.Status, 1);
  EXPECT_THAT(onItself.Stderr, HasSubstr("ist die Datendatei selbst"));
  HTTPClient client(server_.port());
  EXPECT_NE(loginCookie(client, "bob", "bob-pw"), "") << "the server serves on";
}

TEST_F(AdminToolTest, BackupReplacesAFileOnlyWithForceAndNamesItsOwnInADirectory) {
  const std::filesystem::path copy = server_.dir() / "backup.json";
  const std::filesystem::path dangling = server_.dir() / "dangling.json";
  std::ofstream(copy) << "an older backup";
  std::filesystem::create_symlink(server_.dir() / "nothing-here", dangling);
  for (const std::filesystem::path& existing : {copy, dangling}) {
    const ToolRun refused = runAdminTool(server_.dataFile(), {"backup", existing.string()});
    EXPECT_EQ(refused.Status, 1) << existing;
    EXPECT_THAT(refused.Stderr, HasSubstr(existing.string() + ": existiert bereits")) << existing;
    EXPECT_EQ(refused.Stdout, "") << existing;
  }
  EXPECT_EQ(fileText(copy), "an older backup");
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));

  const ToolRun forced = runAdminTool(server_.dataFile(), {"backup", copy.string(), "--force"});
  ASSERT_EQ(forced.Status, 0) << forced.Stderr;
  EXPECT_EQ(fileText(copy), server_.dataFileText());

  const std::filesystem::path dir = server_.dir() / "backups";
  std::filesystem::create_directory(dir);
  const ToolRun intoDir = runAdminTool(server_.dataFile(), {"backup", dir.string()});
  ASSERT_EQ(intoDir.Status, 0) << intoDir.Stderr;
  const std::filesystem::path written = intoDir.Stdout.substr(0, intoDir.Stdout.size() - 1);
  EXPECT_EQ(written.parent_path(), dir) << intoDir.Stdout;
  const std::string name = written.filename().string();
  const std::string shape = "pellomar-dddddddd-dddddd.json";
  ASSERT_EQ(name.size(), shape.size()) << name;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                : name[i] == shape[i])
        << name;
  }
  EXPECT_EQ(fileText(written), server_.dataFileText());
}

// The data file, its lock and the names of a save's temporary files belong to the server: a
// backup replacing the lock file would let a second server start on the same file.
TEST_F(AdminToolTest, BackupNeverReplacesTheDataFileItsLockOrATemporaryFilesName) {
  const std::filesystem::path dir = server_.dir();
  const std::filesystem::path linkedDir = dir / "linked-dir";
  const std::filesystem::path linkedFile = dir / "linked.json";
  const std::filesystem::path other = dir / "other";
  std::filesystem::create_directory_symlink(dir, linkedDir);
  std::filesystem::create_symlink(server_.dataFile(), linkedFile);
  std::filesystem::create_directory(other);
  std::filesystem::create_symlink(server_.dataFile(), other / "points-at-data.json");
  const std::string self = "ist die Datendatei selbst";
  const std::string lock = "ist die Sperrdatei der Datendatei";
  const std::string temporary = "hat den Namen einer temporären Datei der Datendatei";
  const struct {
    std::filesystem::path given, destination;
    std::string message;
  } cases[] = {
      {server_.dataFile(), linkedDir / "data.json", self},
      {server_.dataFile(), other / "points-at-data.json", self},
      {linkedFile, linkedFile, self},
      {server_.dataFile(), dir / "data.json.lock", lock},
      {linkedFile, linkedDir / "data.json.lock", lock},
      {server_.dataFile(), dir / "dbtmp-0123456789.json", temporary},
      {linkedFile, linkedDir / "dbtmp-9876543210.json", temporary},
  };
  struct stat dataBefore {
  }, lockBefore{};
  ASSERT_EQ(::stat(server_.dataFile().c_str(), &dataBefore), 0);
  ASSERT_EQ(::stat((dir / "data.json.lock").c_str(), &lockBefore), 0);
  for (const auto& c : cases) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--force"}}) {
      std::vector<std::string> args = {"backup", c.destination.string()};
      args.insert(args.end(), options.begin(), options.end());
      const ToolRun run = runAdminTool(c.given, args);
      EXPECT_EQ(run.Status, 1) << testing::PrintToString(args) << " given " << c.given;
      EXPECT_THAT(run.Stderr, HasSubstr(c.message)) << testing::PrintToString(args);
    }
  }
  struct stat dataAfter {
  }, lockAfter{};
  ASSERT_EQ(::stat(server_.dataFile().c_str(), &dataAfter), 0);
  ASSERT_EQ(::stat((dir / "data.json.lock").c_str(), &lockAfter), 0);
  EXPECT_EQ(dataAfter.st_ino, dataBefore.st_ino) << "the data file was replaced";
  EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino) << "the lock file was replaced";
  EXPECT_FALSE(std::filesystem::exists(dir / "dbtmp-0123456789.json"));

  // Only the exact form is a temporary file's name.
  const std::filesystem::path nearly = dir / "dbtmp-12345.json";
  const ToolRun allowed = runAdminTool(server_.dataFile(), {"backup", nearly.string()});
  EXPECT_EQ(allowed.Status, 0) << allowed.Stderr;
}

TEST_F(AdminToolTest, CheckSaysWhatTheFileHoldsOrWhyItCannotBeRead) {
  const ToolRun found = runAdminTool(server_.dataFile(), {"check"});
  EXPECT_EQ(found.Status, 0) << found.Stderr;
  EXPECT_THAT(found.Stdout, HasSubstr("Nutzer: 2, davon Admins: 1: admin\n"));
  EXPECT_THAT(found.Stdout, HasSubstr("Meldungen: 0, davon Gemeldet: 0, Bestätigt: 0\n"));
  EXPECT_THAT(found.Stdout, HasSubstr("Audit-Einträge: 3\n"));  // two logins, bob's creation

  server_.kill();
  // Every count exactly, on a file with reports of both states.
  const std::string held =
      R"({"users": [{"username": "admin", "is_admin": true}, {"username": "bob"},)"
      R"( {"username": "carol", "is_admin": true}], "reports": [{"status": "Gemeldet",)"
      R"( "reasons": [{}, {}]}, {"status": "Bestätigt", "reasons": [{}]}, {"status": "Gemeldet"}],)"
      R"( "audit": [{}, {}]})";
  std::ofstream(server_.dataFile(), std::ios::binary | std::ios::trunc) << held;
  const ToolRun counted = runAdminTool(server_.dataFile(), {"check"});
  EXPECT_EQ(counted.Status, 0) << counted.Stderr;
  EXPECT_EQ(counted.Stdout, "Datendatei " + server_.dataFile().string() + ": " +
                                std::to_string(held.size()) +
                                " Bytes, lesbar\n"
                                "Nutzer: 3, davon Admins: 2: admin, carol\n"
                                "Meldungen: 3, davon Gemeldet: 2, Bestätigt: 1\n"
                                "Gründe: 3\n"
                                "Audit-Einträge: 2\n");

  const struct {
    std::string what, text, message;
  } broken[] = {
      {"not JSON", "{\"users\": [", server_.dataFile().string() + ": "},
      {"a wrong type", "{\"users\": 7}", server_.dataFile().string() + ": "},
  };
  for (const auto& c : broken) {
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

TEST(AdminTool, AWrongCallShowsTheUsageAndTouchesNothing) {
  const ServerProcess unstarted;  // only for its directory
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"reset-password"},
                                             {"reset-password", "a", "b"},
                                             {"restore", "x"},
                                             {"backup"},
                                             {"backup", "--force"},
                                             {"backup", "a", "b"},
                                             {"backup", "--force", "a", "--force"},
                                             {"--help", "x"},
                                             {"--version", "x"},
                                             {"-h"}}) {
    const ToolRun run = runAdminTool(unstarted.dataFile(), args);
    EXPECT_EQ(run.Status, 2) << testing::PrintToString(args);
    EXPECT_THAT(run.Stderr, testing::StartsWith("Aufruf: pellomar-admin"))
        << testing::PrintToString(args);
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "more than the usage line";
    EXPECT_EQ(run.Stdout, "") << testing::PrintToString(args);
  }
  EXPECT_TRUE(std::filesystem::is_empty(unstarted.dir()));
}

TEST(AdminTool, HelpAndVersion) {
  const ServerProcess unstarted;
  const ToolRun help = runAdminTool(unstarted.dataFile(), {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_THAT(help.Stdout, testing::StartsWith("Aufruf: pellomar-admin"));
  EXPECT_THAT(help.Stdout, HasSubstr("backup [--force] ZIEL"));
  EXPECT_THAT(help.Stdout, HasSubstr("man pellomar-admin, /usr/share/doc/pellomar"));
  EXPECT_EQ(help.Stderr, "");

  const ToolRun version = runAdminTool(unstarted.dataFile(), {"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Stdout, "pellomar-admin " + std::string(packageVersion()) + "\n");
  EXPECT_TRUE(packageVersion().starts_with("1.0.0+git")) << packageVersion();
  EXPECT_TRUE(std::filesystem::is_empty(unstarted.dir()));
}

}  // namespace
