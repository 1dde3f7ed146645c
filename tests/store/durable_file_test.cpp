#include "store/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file_writer.h"
#include "support/store_fixture.h"

namespace fs = std::filesystem;

namespace {

// A disk that promises what POSIX does and no more: a file's bytes are durable once the file is
// synced, the directory's entries once the directory is synced. A power cut keeps, of each
// file's unsynced bytes, none, half of them, all of them, or as many zero bytes (the size got
// out, the data did not); and of the directory's unsynced changes any first number, in order.
// After every operation it asks what a cut at that moment would leave under the watched name.
class PowerCutDisk final : public FileOps {
 public:
  // What the watched file may hold after a cut: its bytes, or nullopt when it is missing.
  using Outcomes = std::set<std::optional<std::string>>;

  PowerCutDisk(std::string watched, std::string bytes) : watched_(std::move(watched)) {
    inodes_.push_back({bytes, bytes});
    durableNames_[watched_] = 0;
  }

  // Called after each operation with its name and what a cut right then could leave.
  std::function<void(const std::string& op, const Outcomes&)> afterEach;

  int create(const std::string& path, int& fd) override {
    if (currentNames().contains(path)) return EEXIST;
    const int inode = static_cast<int>(inodes_.size());
    inodes_.push_back({});
    pendingNames_.push_back([path, inode](Names& names) { names[path] = inode; });
    fd = nextFD_++;
    open_[fd] = inode;
    return step("create " + path);
  }

  int write(int fd, std::span<const std::string_view> pieces) override {
    // 100 bytes at a time, so that a cut may also come in the middle of the write.
    std::string& current = inodes_[static_cast<std::size_t>(open_.at(fd))].current;
    for (std::string_view bytes : pieces) {
      for (std::size_t at = 0; at < bytes.size(); at += 100) {
        current.append(bytes.substr(at, 100));
        step("write");
      }
    }
    return 0;
  }

  int sync(int fd) override {
    Inode& inode = inodes_[static_cast<std::size_t>(open_.at(fd))];
    inode.durable = inode.current;
    return step("sync file");
  }

  int close(int fd) override {
    open_.erase(fd);
    return step("close");
  }

  int rename(const std::string& from, const std::string& to) override {
    const Names now = currentNames();
    const auto it = now.find(from);
    if (it == now.end()) return ENOENT;
    pendingNames_.push_back([from, to, inode = it->second](Names& names) {
      names.erase(from);
      names[to] = inode;
    });
    return step("rename " + from + " to " + to);
  }

  int syncDirectory(const std::string&) override {
    durableNames_ = currentNames();
    pendingNames_.clear();
    return step("sync directory");
  }

  int unlink(const std::string& path) override {
    if (!currentNames().contains(path)) return ENOENT;
    pendingNames_.push_back([path](Names& names) { names.erase(path); });
    return step("unlink " + path);
  }

  // What a cut now would leave under the watched name.
  Outcomes afterACut() const {
    Outcomes outcomes;
    for (std::size_t kept = 0; kept <= pendingNames_.size(); ++kept) {
      Names names = durableNames_;
      for (std::size_t i = 0; i < kept; ++i) pendingNames_[i](names);
      const auto it = names.find(watched_);
      if (it == names.end()) {
        outcomes.insert(std::nullopt);
        continue;
      }
      const Inode& inode = inodes_[static_cast<std::size_t>(it->second)];
      const std::string unsynced = inode.current.substr(inode.durable.size());
      outcomes.insert(inode.durable);
      outcomes.insert(inode.durable + unsynced.substr(0, unsynced.size() / 2));
      outcomes.insert(inode.durable + unsynced);
      outcomes.insert(inode.durable + std::string(unsynced.size(), '\0'));
    }
    return outcomes;
  }

 private:
  using Names = std::map<std::string, int>;
  struct Inode {
    std::string durable;  // always a first part of current: files are only appended to
    std::string current;
  };

  Names currentNames() const {
    Names names = durableNames_;
    for (const auto& change : pendingNames_) change(names);
    return names;
  }

  int step(const std::string& op) {
    if (afterEach) afterEach(op, afterACut());
    return 0;
  }

  std::string watched_;
  std::vector<Inode> inodes_;
  Names durableNames_;
  std::vector<std::function<void(Names&)>> pendingNames_;
  std::map<int, int> open_;  // descriptor to inode
  int nextFD_ = 100;
};

std::string describe(const std::optional<std::string>& bytes) {
  if (!bytes) return "missing";
  if (bytes->empty()) return "empty";
  return std::to_string(bytes->size()) + " bytes";
}

// Stores that differ from one save to the next, as a day of use makes them.
std::vector<std::string> successiveFiles() {
  std::vector<std::string> files;
  DB d;
  files.push_back(serializeDB(d));
  d.Users.pushBack({"anna", "pbkdf2$x", true, 1700000000});
  files.push_back(serializeDB(d));
  Report report;
  report.ID = 1;
  report.Name = "spammer";
  report.Status = std::string(kStatusReported);
  report.ReportedBy = "anna";
  d.Reports.pushFront(report);
  d.NextID = 2;
  files.push_back(serializeDB(d));
  d.Reports.clear();
  files.push_back(serializeDB(d));
  return files;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// A power cut at any step of any save leaves the old or the new complete file, and once a save
// has returned, the new one.
TEST(WriteDataFile, APowerCutAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::string path = "store/data.json";
  const std::vector<std::string> files = successiveFiles();
  PowerCutDisk disk(path, files[0]);
  std::vector<std::string> faults;
  for (std::size_t save = 1; save < files.size(); ++save) {
    const auto allowed = [&](const std::optional<std::string>& bytes) {
      return bytes == files[save - 1] || bytes == files[save];
    };
    disk.afterEach = [&](const std::string& op, const PowerCutDisk::Outcomes& outcomes) {
      for (const std::optional<std::string>& bytes : outcomes) {
        if (!allowed(bytes)) {
          faults.push_back("save " + std::to_string(save) + ", cut after " + op + ": " +
                           describe(bytes));
        }
      }
    };
    ASSERT_TRUE(writeDataFile(path, files[save], disk).ok()) << save;
    for (const std::optional<std::string>& bytes : disk.afterACut()) {
      if (bytes != files[save]) {
        faults.push_back("save " + std::to_string(save) +
                         ", cut after it returned: " + describe(bytes));
      }
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

class DurableFileTest : public StoreTest {};

// Only a file that is certainly an abandoned temporary file of a save goes.
TEST_F(DurableFileTest, CleanUpRemovesOnlyAbandonedTemporaryFiles) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"dbtmp-0123456789.json", true},
      {"dbtmp-9999999999.json", true},
      {"dbtmp-7.json", false},
      {"dbtmp-01234567890.json", false},
      {"dbtmp-.json", false},
      {"dbtmp-012345678a.json", false},
      {"dbtmp-0123456789.json.bak", false},
      {"notes.txt", false},
      {"dbtmp-1111111111.json", false},  // another store's data file: its lock file is beside it
  };
  for (const Case& c : cases) writeBytes(dir() / c.name, "{}");
  writeBytes(dir() / "dbtmp-1111111111.json.lock", "");
  // Named like a temporary file and the data file itself.
  const fs::path dataFile = dir() / "dbtmp-4242424242.json";
  writeBytes(dataFile, "data");
  // Named like a temporary file, but not a regular one.
  fs::create_directory(dir() / "dbtmp-5555555555.json");

  removeStaleTempFiles(dataFile.string());
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir() / c.name), c.removed) << c.name;
  EXPECT_EQ(readBytes(dataFile), "data");
  EXPECT_TRUE(fs::exists(dir() / "dbtmp-5555555555.json"));
}

// A save's temporary file is locked from its creation to its rename, and the clean-up leaves
// a locked one alone: a clean-up that runs in the middle of a save cannot spoil it.
TEST_F(DurableFileTest, CleanUpLeavesATemporaryFileThatASaveHolds) {
  const fs::path held = dir() / "dbtmp-0000000001.json";
  const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  removeStaleTempFiles((dir() / "data.json").string());
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
  removeStaleTempFiles((dir() / "data.json").string());
  EXPECT_FALSE(fs::exists(held));
}

// Saves on one thread while clean-ups of another store in the same directory run on another:
// every save succeeds and leaves its bytes.
TEST_F(DurableFileTest, SavesSurviveCleanUpsRunningAtTheSameTime) {
  const std::string ours = (dir() / "a.json").string();
  const std::string other = (dir() / "b.json").string();
  std::atomic<bool> saving = true;
  std::thread cleaner([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 100000 && saving && std::chrono::steady_clock::now() < deadline; ++i) {
      removeStaleTempFiles(other);
    }
  });
  const std::string bytes(std::size_t{64} * 1024, 'x');
  std::string written;
  std::vector<std::string> failures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 300 && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::string next = bytes + std::to_string(i);
    if (Error err = writeDataFile(ours, next); err.ok()) {
      written = next;
    } else {
      failures.push_back(err.text());
    }
  }
  saving = false;
  cleaner.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_EQ(readBytes(ours), written);
}

// The replaced file is closed a moment after the save, off the saver's thread (its last close
// frees its blocks); then nothing of the save stays open.
TEST_F(DurableFileTest, TheReplacedFileIsClosedAMomentAfterTheSave) {
  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const std::string path = (dir() / "replaced.json").string();
  ASSERT_TRUE(writeDataFile(path, "old").ok());  // replaces nothing
  const auto before = openFiles();
  ASSERT_TRUE(writeDataFile(path, "new").ok());
  auto now = openFiles();
  for (int i = 0; i < 500 && now != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = openFiles();
  }
  EXPECT_EQ(now, before);
  EXPECT_EQ(readBytes(path), "new");
}

TEST_F(DurableFileTest, ASecondLockOnOneDataFileIsRefusedUntilTheFirstEnds) {
  const std::string dataFile = (dir() / "locked.json").string();  // not the fixture store's
  DataFileLock first;
  const Error taken = first.acquire(dataFile);
  ASSERT_TRUE(taken.ok()) << taken.text();
  DataFileLock second;
  const Error refused = second.acquire(dataFile);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find(dataFile), std::string::npos) << refused.text();
  DataFileLock other;
  EXPECT_TRUE(other.acquire((dir() / "other.json").string()).ok());

  first.release();
  EXPECT_TRUE(second.acquire(dataFile).ok());
}

// A link's relative target is read from the link's own directory, as the system reads it, never
// from the working directory; a chain is followed to its end, also to a target not made yet.
TEST_F(DurableFileTest, ALinkedDataFileResolvesToItsFinalTargetFromEachLinksDirectory) {
  fs::create_directories(dir() / "real");
  fs::create_directories(dir() / "links");
  writeBytes(dir() / "real" / "data.json", "{}");
  fs::create_symlink("../real/data.json", dir() / "links" / "relative.json");
  fs::create_symlink(dir() / "real" / "data.json", dir() / "absolute.json");
  fs::create_symlink("links/relative.json", dir() / "chain.json");
  fs::create_symlink("../real/new.json", dir() / "links" / "not-yet.json");
  const struct {
    fs::path Given, Want;
  } cases[] = {
      {dir() / "real" / "data.json", dir() / "real" / "data.json"},
      {dir() / "absolute.json", dir() / "real" / "data.json"},
      {dir() / "links" / "relative.json", dir() / "real" / "data.json"},
      {dir() / "chain.json", dir() / "real" / "data.json"},
      {dir() / "links" / "not-yet.json", dir() / "real" / "new.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::path(resolvedDataFile(c.Given.string())).lexically_normal(), c.Want) << c.Given;
  }
}
