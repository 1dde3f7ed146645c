// The system's file operations of a save, watched from inside: this test binary puts its own
// fsync, rename and close in front of the C library's, records each call and passes it on. Built
// apart from the unit tests, so that nothing else runs through them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/durable_file.h"

namespace {

std::mutex callsMu;
std::vector<std::string> calls;  // guarded by callsMu

void record(std::string call) {
  std::lock_guard lock(callsMu);
  calls.push_back(std::move(call));
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string pathOf(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

}  // namespace

// A directory's sync waits a moment before it is recorded, so that a close handed to another
// thread before it would be recorded first.
extern "C" int fsync(int fd) {
  const std::string path = pathOf(fd);
  if (std::filesystem::is_directory(path))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  record("fsync " + path);
  static const auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

// Only the closes of files that are no longer named: the last of them frees the file's blocks.
extern "C" int close(int fd) {
  const std::string path = pathOf(fd);
  if (path.ends_with(" (deleted)")) record("close " + path);
  static const auto real = next<int (*)(int)>("close");
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  record(std::string("rename ") + from + " " + to);
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

TEST(SaveSyncOrder, TheTemporaryFileIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-sync-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = std::filesystem::canonical(pattern);
  const std::string file = (dir / "data.json").string();
  {
    std::lock_guard lock(callsMu);
    calls.clear();
  }
  ASSERT_TRUE(writeDataFile(file, "{}\n").ok());
  std::vector<std::string> seen;
  {
    std::lock_guard lock(callsMu);
    seen = calls;
  }
  std::filesystem::remove_all(dir);

  ASSERT_EQ(seen.size(), 3u) << testing::PrintToString(seen);
  const std::string prefix = "fsync " + dir.string() + "/dbtmp-";
  EXPECT_TRUE(seen[0].starts_with(prefix)) << seen[0];
  const std::string temp = seen[0].substr(std::string("fsync ").size());
  EXPECT_EQ(seen[1], "rename " + temp + " " + file);
  EXPECT_EQ(seen[2], "fsync " + dir.string());
}

// Its blocks are freed while the directory's sync runs otherwise, and that sync then waits for it.
TEST(SaveSyncOrder, TheReplacedFileIsClosedOnlyAfterTheDirectoryIsSynced) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-sync-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = std::filesystem::canonical(pattern);
  const std::string file = (dir / "data.json").string();
  ASSERT_TRUE(writeDataFile(file, "{}\n").ok());
  {
    std::lock_guard lock(callsMu);
    calls.clear();
  }
  ASSERT_TRUE(writeDataFile(file, "{\"users\": []}\n").ok());
  const std::string closed = "close " + file + " (deleted)";
  std::vector<std::string> seen;
  for (int i = 0; i < 200; ++i) {  // the close comes a moment later, from the closer's thread
    {
      std::lock_guard lock(callsMu);
      seen = calls;
    }
    if (std::find(seen.begin(), seen.end(), closed) != seen.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove_all(dir);

  const auto at = [&](const std::string& call) {
    return std::find(seen.begin(), seen.end(), call) - seen.begin();
  };
  ASSERT_LT(at(closed), std::ssize(seen)) << testing::PrintToString(seen);
  EXPECT_LT(at("fsync " + dir.string()), at(closed)) << testing::PrintToString(seen);
}
