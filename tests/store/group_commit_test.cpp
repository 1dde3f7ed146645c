// The group commit, made deterministic: a file system whose saves a test can hold at their start
// and make fail, and writers queued behind a held save.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file.h"
#include "store/store.h"
#include "support/store_fixture.h"
#include "support/stored_db.h"

namespace {

// The system's file operations, but a save can be held when it begins and the next write failed.
class HeldFileOps final : public FileOps {
 public:
  void holdNext() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  // Waits until a held save has begun, then lets it go on.
  void waitHeldThenRelease() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return held_; });
    hold_ = held_ = false;
    cv_.notify_all();
  }
  void waitUntilHeld() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return held_; });
  }
  // The write after skip more writes fails.
  void failWriteAfter(int skip) {
    std::lock_guard lock(mu_);
    failAfter_ = skip;
  }
  int saves() {
    std::lock_guard lock(mu_);
    return creates_;
  }

  int create(const std::string& path, int& fd) override {
    std::unique_lock lock(mu_);
    ++creates_;
    if (hold_) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !hold_; });
    }
    lock.unlock();
    return systemFileOps().create(path, fd);
  }
  int write(int fd, std::span<const std::string_view> pieces) override {
    {
      std::lock_guard lock(mu_);
      if (failAfter_ >= 0 && failAfter_-- == 0) return EIO;
    }
    return systemFileOps().write(fd, pieces);
  }
  int sync(int fd) override { return systemFileOps().sync(fd); }
  int close(int fd) override { return systemFileOps().close(fd); }
  int rename(const std::string& from, const std::string& to) override {
    return systemFileOps().rename(from, to);
  }
  int syncDirectory(const std::string& dir) override { return systemFileOps().syncDirectory(dir); }
  int unlink(const std::string& path) override { return systemFileOps().unlink(path); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool held_ = false;
  int failAfter_ = -1;
  int creates_ = 0;
};

class GroupCommitTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    file_ = (dir() / "group.json").string();
    ASSERT_TRUE(store_.load(file_).ok());
  }

  // A writer that adds user name and records what its apply returned.
  std::thread writer(const std::string& name, Error& result) {
    return std::thread([this, name, &result] {
      result = store_.apply([&name](Draft& draft) {
        draft.write().Users.pushBack(User{name, "", false, 1});
      });
    });
  }

  // Waits until n callers wait for or write a save.
  void waitForSavers(std::size_t n) {
    for (int i = 0; i < 10000 && store_.waitingSavers() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(store_.waitingSavers(), n);
  }

  // The first writer's save is held at its start while the other two queue behind it; then it
  // goes on, with the write failAfter writes later failing (none when negative).
  struct Round {
    std::array<Error, 3> Results;
    int Saves = 0;  // the first one's and those begun after it
  };
  Round heldSaveWithTwoBehind(const std::array<std::string, 3>& names, int failAfter = -1) {
    Round round;
    ops_.holdNext();
    std::thread first = writer(names[0], round.Results[0]);
    ops_.waitUntilHeld();
    const int before = ops_.saves();
    std::thread second = writer(names[1], round.Results[1]);
    std::thread third = writer(names[2], round.Results[2]);
    waitForSavers(3);
    ops_.failWriteAfter(failAfter);
    ops_.waitHeldThenRelease();
    first.join();
    second.join();
    third.join();
    round.Saves = ops_.saves() - before + 1;
    return round;
  }

  HeldFileOps ops_;
  Store store_{ops_};
  std::string file_;
};

TEST_F(GroupCommitTest, WritersQueuedBehindASaveShareOneSave) {
  const Round round = heldSaveWithTwoBehind({"a", "b", "c"});
  for (const Error& result : round.Results) EXPECT_TRUE(result.ok()) << result.text();
  EXPECT_EQ(round.Saves, 2) << "b and c share the save after a's";
  std::vector<std::string> names = storedUserNames(file_);
  std::sort(names.begin() + 1, names.end());  // b and c come in either order
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GroupCommitTest, AFailedSavesErrorReachesEveryWriterItReleases) {
  // a's own write, held at its start, fails; b's save, which holds c's change too, works.
  const Round first = heldSaveWithTwoBehind({"a", "b", "c"}, 0);
  EXPECT_FALSE(first.Results[0].ok());
  EXPECT_TRUE(first.Results[1].ok()) << first.Results[1].text();
  EXPECT_TRUE(first.Results[2].ok()) << first.Results[2].text();

  // Now the shared save fails: both writers it releases are told.
  const Round second = heldSaveWithTwoBehind({"d", "e", "f"}, 1);
  EXPECT_TRUE(second.Results[0].ok()) << second.Results[0].text();
  EXPECT_FALSE(second.Results[1].ok());
  EXPECT_FALSE(second.Results[2].ok());
  EXPECT_EQ(second.Results[1].text(), second.Results[2].text());
  EXPECT_EQ(store_.snapshot()->Users.size(), 6u) << "every change stays in memory";
  EXPECT_TRUE(store_.saveFailing());
}

// A change made while a save is under way, after its state was taken, is written by a save of
// its own before its writer hears back.
TEST_F(GroupCommitTest, AChangeMadeDuringASaveIsNeverCountedAsSaved) {
  ops_.holdNext();
  Error first, second;
  std::thread a = writer("a", first);
  ops_.waitUntilHeld();
  std::thread b = writer("b", second);
  waitForSavers(2);
  ops_.waitHeldThenRelease();
  a.join();
  b.join();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(storedUserNames(file_), (std::vector<std::string>{"a", "b"}))
      << "b returned before a save held its change";
}

}  // namespace
