// Saves that fail on the disk, seen through the real binary: the data file lives on a small tmpfs
// that the test turns read-only or fills. The server goes on serving, the old file stays whole,
// no temporary file is left, /healthz answers 503, and once the disk is back the server's own
// retry writes the change that stayed in memory, without any further change. The tmpfs is
// mounted in a private mount namespace, so nothing leaks out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pages/dashboard.h"
#include "pages/health.h"
#include "pages/own_password.h"
#include "store/data_file.h"
#include "support/http_client.h"
#include "support/isolated_run.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr const char* kMarker = "PELLOMAR_TEST_IN_OWN_MOUNTS";
constexpr const char* kPassword = "disk-test-pw";

// A tmpfs of its own on path for the life of the object.
class Tmpfs {
 public:
  explicit Tmpfs(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  bool setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, "size=1m,mode=0700") == 0;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string error_;
};

// Writes a file until the file system has no block left; true when it ended full.
bool fillUp(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(std::size_t{64} * 1024, 'x');
  int err = 0;
  for (;;) {
    if (::write(fd, block.data(), block.size()) < 0) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  return err == ENOSPC;
}

std::vector<std::string> tempFilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("dbtmp-")) found.push_back(name);
  }
  return found;
}

bool hasReport(const DB& d, const std::string& name) {
  for (const Report& r : d.Reports) {
    if (r.Name == name) return true;
  }
  return false;
}

struct Fault {
  std::function<bool()> begin;
  std::function<bool()> end;
};

// The server closes the file a save replaced a moment after the save. Until then that file keeps
// its space and makes a read-only remount fail with EBUSY, so a fault waits for it to go.
bool waitUntilNoRemovedFileIsOpen(pid_t pid) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int attempt = 0; attempt < 200; ++attempt) {
    bool removed = false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      removed = removed || target.ends_with(" (deleted)");
    }
    if (!removed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The whole story of one failing save, with the fault made by begin and taken away by end.
void failingSaveKeepsServingAndCatchesUp(
    const std::function<Fault(Tmpfs&, const std::filesystem::path&)>& makeFault) {
  ServerProcess server(
      {.Env = {
           {"ADMIN_USER", "admin"}, {"ADMIN_PASS", kPassword}, {"DATA_FILE", "disk/data.json"}}});
  const std::filesystem::path disk = server.dir() / "disk";
  Tmpfs tmpfs(disk);
  ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const std::vector<Header> session = {{"Cookie", loginCookie(client, "admin", kPassword)}};
  ASSERT_EQ(client.postForm("/report", "name=vorher", session).Status, 302u);
  const std::string before = server.dataFileText();
  ASSERT_TRUE(hasReport(parseDB(before).value(), "vorher"));

  const Fault fault = makeFault(tmpfs, disk);
  ASSERT_TRUE(waitUntilNoRemovedFileIsOpen(server.pid()));
  ASSERT_TRUE(fault.begin());
  // The change is in effect but not saved, and the answer says so instead of redirecting.
  const ClientResponse report = client.postForm("/report", "name=imSpeicher", session);
  EXPECT_EQ(report.Status, 503u);
  EXPECT_FALSE(report.hasHeader("Location"));
  EXPECT_NE(report.Body.find("Nicht gespeichert"), std::string::npos) << report.Body;
  const ClientResponse me =
      client.postForm("/me", "old=" + std::string(kPassword) + "&new=" + kPassword, session);
  EXPECT_EQ(me.Status, 503u);
  EXPECT_NE(me.Body.find(kMsgPasswordNotSaved), std::string::npos) << me.Body;
  // Logins still work, also on a fresh connection, and the change shows from memory, under a
  // notice that saving fails.
  HTTPClient other(server.port());
  const std::string cookie = loginCookie(other, "admin", kPassword);
  ASSERT_FALSE(cookie.empty()) << "login during the fault";
  const ClientResponse page = other.get("/", {{"Cookie", cookie}});
  EXPECT_EQ(page.Status, 200u);
  EXPECT_NE(page.Body.find("imSpeicher"), std::string::npos);
  EXPECT_NE(page.Body.find(kSaveFailingNotice), std::string::npos);
  EXPECT_EQ(other.get("/public").Status, 200u);
  // The health path says that saves fail, and nothing more: no path, no error text.
  const ClientResponse failing = other.get("/healthz");
  EXPECT_EQ(failing.Status, 503u);
  EXPECT_EQ(failing.Body, kHealthSaveFailing);
  EXPECT_EQ(server.dataFileText(), before) << "the old file must stay whole";
  EXPECT_EQ(tempFilesIn(disk), std::vector<std::string>{});

  // Once the disk is back, the server's retry (every 5 s) writes the change by itself: only the
  // health path is asked meanwhile, a few times a second, for at most 20 s.
  ASSERT_TRUE(fault.end());
  unsigned health = 0;
  for (int i = 0; i < 80 && health != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    health = other.get("/healthz").Status;
  }
  EXPECT_EQ(health, 200u) << "no retry reached the disk";
  const Result<DB> retried = parseDB(server.dataFileText());
  ASSERT_TRUE(retried.ok()) << retried.error().text();
  EXPECT_TRUE(hasReport(retried.value(), "imSpeicher")) << "the retry did not write the change";
  EXPECT_EQ(tempFilesIn(disk), std::vector<std::string>{});

  ASSERT_EQ(client.postForm("/report", "name=danach", session).Status, 302u);
  EXPECT_EQ(other.get("/", {{"Cookie", cookie}}).Body.find(kSaveFailingNotice), std::string::npos);
  EXPECT_NE(server.stderrText().find("Speichern fehlgeschlagen"), std::string::npos)
      << server.stderrText();
  const Result<DB> after = storedDB(server);
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_TRUE(hasReport(after.value(), "vorher"));
  EXPECT_TRUE(hasReport(after.value(), "imSpeicher")) << "the change kept in memory";
  EXPECT_TRUE(hasReport(after.value(), "danach"));
  EXPECT_EQ(tempFilesIn(disk), std::vector<std::string>{});
}

// Runs body in a private mount namespace: the test reruns itself there, or skips saying why.
void inOwnMounts(const std::function<void()>& body) {
  if (std::getenv(kMarker) != nullptr) return body();
  const IsolatedRun run = rerunCurrentTestIn("unshare -m", "", kMarker);
  if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
  EXPECT_EQ(run.Status, 0) << run.Output;
}

}  // namespace

TEST(DiskFaults, ReadOnlyDirectory) {
  // As root a chmod would not stop the writes; a read-only mount does.
  inOwnMounts([] {
    failingSaveKeepsServingAndCatchesUp([](Tmpfs& tmpfs, const std::filesystem::path&) {
      return Fault{[&tmpfs] { return tmpfs.setReadOnly(true); },
                   [&tmpfs] { return tmpfs.setReadOnly(false); }};
    });
  });
}

TEST(DiskFaults, FullFileSystem) {
  inOwnMounts([] {
    failingSaveKeepsServingAndCatchesUp([](Tmpfs&, const std::filesystem::path& disk) {
      const std::filesystem::path filler = disk / "filler";
      return Fault{[filler] { return fillUp(filler); },
                   [filler] { return std::filesystem::remove(filler); }};
    });
  });
}
