// The store's own retry of a failed save: on a disk that refuses new files and then takes them
// again, the change reaches the file without any further change, through the one queue of saves.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file.h"
#include "store/store.h"
#include "support/store_fixture.h"
#include "support/stored_db.h"

namespace {

using namespace std::chrono_literals;

// The system's file operations, but creating a file fails with EROFS while the disk is "down".
// Counts the saves begun and notes when two of them ran at once.
class FlakyDiskOps final : public FileOps {
 public:
  void setDown(bool down) { down_ = down; }
  int creates() const { return creates_; }
  bool overlapped() const { return overlapped_; }

  int create(const std::string& path, int& fd) override {
    ++creates_;
    if (down_) return EROFS;
    if (++inFlight_ > 1) overlapped_ = true;
    // A save that takes a moment, so that one that does not queue would meet it.
    std::this_thread::sleep_for(1ms);
    return systemFileOps().create(path, fd);
  }
  int write(int fd, std::span<const std::string_view> pieces) override {
    return systemFileOps().write(fd, pieces);
  }
  int sync(int fd) override { return systemFileOps().sync(fd); }
  int close(int fd) override {
    --inFlight_;
    return systemFileOps().close(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    return systemFileOps().rename(from, to);
  }
  int syncDirectory(const std::string& dir) override { return systemFileOps().syncDirectory(dir); }
  int unlink(const std::string& path) override { return systemFileOps().unlink(path); }

 private:
  std::atomic<bool> down_ = false;
  std::atomic<int> creates_ = 0;
  std::atomic<int> inFlight_ = 0;
  std::atomic<bool> overlapped_ = false;
};

class SaveRetryTest : public StoreTest {
 protected:
  // A store on its own file in dir(), retrying every interval.
  Store& openStore(std::chrono::milliseconds interval) {
    store_.emplace(ops_, interval);
    file_ = (dir() / "retry.json").string();
    EXPECT_TRUE(store_->load(file_).ok());
    return *store_;
  }

  Error addUser(const std::string& name) {
    return store_->apply([&name](Draft& draft) {
      draft.write().Users.pushBack(User{name, "", false, 1});
    });
  }

  // Waits, bounded, until the store no longer reports failing saves; whether it got there.
  bool waitUntilSaved() const {
    for (int i = 0; i < 5000 && store_->saveFailing(); ++i) std::this_thread::sleep_for(1ms);
    return !store_->saveFailing();
  }

  FlakyDiskOps ops_;
  std::optional<Store> store_;  // destroyed before ops_
  std::string file_;
};

TEST_F(SaveRetryTest, AFailedSaveIsRetriedUntilTheDiskTakesIt) {
  Store& store = openStore(5ms);
  ASSERT_TRUE(addUser("vorher").ok());
  ops_.setDown(true);
  EXPECT_FALSE(addUser("imSpeicher").ok());
  EXPECT_TRUE(store.saveFailing());
  // While the disk stays down, the store keeps trying, and the file keeps its old content.
  const int failedSoFar = ops_.creates();
  for (int i = 0; i < 5000 && ops_.creates() < failedSoFar + 3; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(ops_.creates(), failedSoFar + 3) << "no retries while saves fail";
  EXPECT_TRUE(store.saveFailing());
  EXPECT_EQ(storedUserNames(file_), std::vector<std::string>{"vorher"});

  ops_.setDown(false);
  ASSERT_TRUE(waitUntilSaved()) << "no retry reached the disk once it was back";
  EXPECT_EQ(storedUserNames(file_), (std::vector<std::string>{"vorher", "imSpeicher"}));
  // Once a save has succeeded, the retrying ends: no save without a change.
  const int afterRecovery = ops_.creates();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ops_.creates(), afterRecovery) << "saves went on after the disk was back";

  // A second failure starts the retrying afresh.
  ops_.setDown(true);
  EXPECT_FALSE(addUser("wieder").ok());
  ops_.setDown(false);
  ASSERT_TRUE(waitUntilSaved());
  EXPECT_EQ(storedUserNames(file_), (std::vector<std::string>{"vorher", "imSpeicher", "wieder"}));
}

// The retry takes its turn in the queue of savers: writers that keep saving meanwhile never meet
// it on the disk, and each is told the outcome of a save that holds its change.
TEST_F(SaveRetryTest, RetriesQueueWithTheWritersSaves) {
  openStore(1ms);
  ops_.setDown(true);
  EXPECT_FALSE(addUser("start").ok());
  ops_.setDown(false);
  std::vector<std::thread> writers;
  std::atomic<int> failed = 0;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        ops_.setDown(i % 5 == 0);  // failures now and then keep the retry going
        if (!addUser("w" + std::to_string(w) + "-" + std::to_string(i)).ok()) ++failed;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  ops_.setDown(false);
  ASSERT_TRUE(waitUntilSaved());
  EXPECT_FALSE(ops_.overlapped()) << "two saves wrote at once";
  EXPECT_GT(failed, 0) << "the disk never failed for a writer; the test shows nothing";
  EXPECT_EQ(storedUserNames(file_).size(), 101u) << "every change reached the file";
}

TEST_F(SaveRetryTest, ASuccessfulSaveOfAWriterEndsTheRetryingWithoutAnotherSave) {
  openStore(std::chrono::hours(1));
  ops_.setDown(true);
  EXPECT_FALSE(addUser("a").ok());
  ops_.setDown(false);
  ASSERT_TRUE(addUser("b").ok());
  EXPECT_FALSE(store_->saveFailing());
  EXPECT_EQ(storedUserNames(file_), (std::vector<std::string>{"a", "b"}));
}

// A store destroyed while its saves fail ends its retrying thread at once, not after the
// interval: the bound is far below the hour, far above any scheduling delay.
TEST_F(SaveRetryTest, DestroyingAStoreEndsItsRetryWithoutWaitingForTheInterval) {
  openStore(std::chrono::hours(1));
  ops_.setDown(true);
  EXPECT_FALSE(addUser("a").ok());
  const auto start = std::chrono::steady_clock::now();
  store_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1min);

  // Loading afresh ends the retrying of the state before, which would otherwise go on writing
  // while load replaces what it writes (a race that TSan sees).
  openStore(1ms);
  EXPECT_FALSE(addUser("b").ok());
  const int failing = ops_.creates();
  for (int i = 0; i < 5000 && ops_.creates() < failing + 3; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(store_->load(file_).ok());
  EXPECT_FALSE(store_->saveFailing());
  const int afterLoad = ops_.creates();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ops_.creates(), afterLoad) << "the retrying went on after the load";
}

}  // namespace
