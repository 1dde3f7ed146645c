// pellomar-admin where the test needs mounts of its own (root, in a private mount namespace): a
// reset whose save fails on a read-only directory, and a packaged install's settings file under
// /etc, which the test lays over the real /etc there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/admin_tool.h"
#include "support/http_client.h"
#include "support/isolated_run.h"
#include "support/server_process.h"
#include "support/web_login.h"

using testing::HasSubstr;

namespace {

constexpr const char* kMarker = "PELLOMAR_TEST_ADMIN_IN_OWN_MOUNTS";
constexpr const char* kAdminPass = "admin-tool-pw";

bool inOwnMounts() { return std::getenv(kMarker) != nullptr; }

// Runs the current test again in a mount namespace of its own, and takes its outcome.
void runAgainInOwnMounts() {
  const IsolatedRun run = rerunCurrentTestIn("unshare -m", "", kMarker);
  if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
  EXPECT_EQ(run.Status, 0) << run.Output;
}

// A mount on target for the life of the object.
class Mount {
 public:
  Mount(const char* source, const std::filesystem::path& target, const char* type,
        unsigned long flags, const char* options)
      : target_(target) {
    mounted_ = ::mount(source, target.c_str(), type, flags, options) == 0;
    if (!mounted_) error_ = target.string() + ": " + std::strerror(errno);
  }
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
  std::string error_;
};

// The server's directory read-only, so that the tool can take the lock (the lock file exists)
// but its save cannot make its temporary file.
TEST(AdminToolMounts, AResetWhoseSaveFailsPrintsNoPasswordAndKeepsTheOldOne) {
  if (!inOwnMounts()) return runAgainInOwnMounts();
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kAdminPass}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  {
    HTTPClient client(server.port());
    ASSERT_FALSE(logInAdminAndMember(client, "admin", kAdminPass).Member.empty());
  }
  server.kill();
  const std::string before = server.dataFileText();
  // The tool writes its output beside DATA_FILE, so it is given the file through a writable
  // directory: a link to the read-only one's data file.
  const std::filesystem::path readOnly = server.dir() / "ro";
  std::filesystem::create_directory(readOnly);
  std::filesystem::rename(server.dataFile(), readOnly / "data.json");
  std::filesystem::rename(server.dir() / "data.json.lock", readOnly / "data.json.lock");
  std::filesystem::create_symlink(readOnly / "data.json", server.dataFile());
  {
    Mount bind(readOnly.c_str(), readOnly, nullptr, MS_BIND, nullptr);
    ASSERT_TRUE(bind.mounted()) << bind.error();
    Mount sealed(nullptr, readOnly, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    ASSERT_TRUE(sealed.mounted()) << sealed.error();

    const ToolRun run = runAdminTool(server.dataFile(), {"reset-password", "bob"});
    EXPECT_EQ(run.Status, 1) << run.Stdout;
    EXPECT_EQ(run.Stdout, "") << "a password that was never saved";
    // The save's temporary file, not the lock, is what failed.
    EXPECT_THAT(run.Stderr, HasSubstr("/ro/dbtmp-"));
    EXPECT_THAT(run.Stderr, HasSubstr("Read-only file system"));
  }
  EXPECT_EQ(server.dataFileText(), before);
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  EXPECT_NE(loginCookie(client, "bob", "bob-pw"), "") << "the old password stopped working";
}

// Without DATA_FILE the tool reads /etc/pellomar/pellomar.env when it exists, as the service's
// systemd does, and otherwise takes data.json in its working directory, as the server would.
TEST(AdminToolMounts, WithoutDataFileItFindsThePackagedServicesFile) {
  if (!inOwnMounts()) return runAgainInOwnMounts();
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kAdminPass}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  server.kill();
  const std::filesystem::path layer = server.dir() / "etc-layer";
  std::filesystem::create_directory(layer);
  Mount scratch("tmpfs", layer, "tmpfs", 0, "size=1m,mode=0700");
  ASSERT_TRUE(scratch.mounted()) << scratch.error();
  std::filesystem::create_directory(layer / "upper");
  std::filesystem::create_directory(layer / "work");
  const std::string overlayOptions = "lowerdir=/etc,upperdir=" + (layer / "upper").string() +
                                     ",workdir=" + (layer / "work").string();
  Mount etc("overlay", "/etc", "overlay", 0, overlayOptions.c_str());
  ASSERT_TRUE(etc.mounted()) << etc.error();
  std::filesystem::remove_all("/etc/pellomar");

  const ToolRun elsewhere = runAdminToolWithoutDataFile(server.dir(), {"check"});
  EXPECT_EQ(elsewhere.Status, 0) << elsewhere.Stderr;
  EXPECT_THAT(elsewhere.Stdout, testing::StartsWith("Datendatei data.json: "));

  const std::filesystem::path spaced = server.dir() / "my data.json";
  std::filesystem::copy_file(server.dataFile(), spaced);
  std::filesystem::create_directory("/etc/pellomar");
  const struct {
    std::string settings, found, missing;
  } cases[] = {
      {"# DATA_FILE=elsewhere.json\nADDR=:8080\n", "", "/var/lib/pellomar/data.json"},
      {"DATA_FILE=sub/x.json\n", "", "/var/lib/pellomar/sub/x.json"},
      {"DATA_FILE=\"" + spaced.string() + "\"\n", spaced.string(), ""},
  };
  for (const auto& c : cases) {
    std::ofstream("/etc/pellomar/pellomar.env", std::ios::trunc) << c.settings;
    const ToolRun run = runAdminToolWithoutDataFile(server.dir(), {"check"});
    if (c.found.empty()) {
      EXPECT_EQ(run.Status, 1) << c.settings;
      EXPECT_THAT(run.Stderr, HasSubstr(c.missing + ": nicht gefunden")) << c.settings;
    } else {
      EXPECT_EQ(run.Status, 0) << c.settings << run.Stderr;
      EXPECT_THAT(run.Stdout, testing::StartsWith("Datendatei " + c.found + ": ")) << c.settings;
    }
  }
  // DATA_FILE in the environment wins over the settings file.
  const ToolRun given = runAdminTool(server.dataFile(), {"check"});
  EXPECT_EQ(given.Status, 0) << given.Stderr;
  EXPECT_THAT(given.Stdout, testing::StartsWith("Datendatei " + server.dataFile().string()));
}

}  // namespace
