// The system's file operations of a save, watched from inside: this test binary puts its own
// fsync and rename in front of the C library's, records each call and passes it on. Built apart
// from the unit tests, so that nothing else runs through them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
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

extern "C" int fsync(int fd) {
  record("fsync " + pathOf(fd));
  static const auto real = next<int (*)(int)>("fsync");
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
