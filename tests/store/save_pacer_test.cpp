#include "store/save_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mutex.h"
#include "store/data_file.h"
#include "store/durable_file.h"
#include "store/store.h"
#include "support/store_fixture.h"

using std::chrono::milliseconds;

TEST(SavePacer, TurnsAreASecondApartAndSharedByWhoeverAsksBeforeThem) {
  const SavePacer::Clock::time_point t0{std::chrono::hours(1)};
  const struct {
    int AskedAt;  // ms after t0
    int Turn;     // ms after t0
  } asks[] = {
      {0, 0},          // nobody went before: at once
      {10, 1000},      // within the second: the next turn
      {500, 1000},     // shares it
      {999, 1000},     //
      {1000, 2000},    // the turn at 1000 is taken
      {1500, 2000},    //
      {2000, 3000},    //
      {5000, 5000},    // a quiet second since the last turn: at once
      {5999, 6000},    //
      {9000, 9000},    //
      {10000, 10000},  // exactly a second after the last turn
  };
  SavePacer pacer;
  for (const auto& a : asks) {
    EXPECT_EQ(pacer.turn(t0 + milliseconds(a.AskedAt)), t0 + milliseconds(a.Turn))
        << "asked at " << a.AskedAt << " ms";
  }
}

// The store's saver sleeps until its next turn; new work wakes it, also a wake given just before
// the sleep began. A lost wake would leave the sleep to run its whole length.
TEST(SaverClock, AWakeEndsTheSleepAlsoWhenItCameFirst) {
  SaverClock clock;
  Mutex mu;
  const std::stop_source stop;
  const auto sleepLong = [&]() REQUIRES(mu) {
    const auto start = SaverClock::Clock::now();
    clock.sleepUntil(mu, start + std::chrono::seconds(20), stop.get_token());
    return SaverClock::Clock::now() - start;
  };
  MutexLock lock(mu);
  clock.wake(mu);
  EXPECT_LT(sleepLong(), std::chrono::seconds(10)) << "a wake before the sleep";
  std::jthread waker([&] {
    std::this_thread::sleep_for(milliseconds(20));
    MutexLock wakerLock(mu);
    clock.wake(mu);
  });
  EXPECT_LT(sleepLong(), std::chrono::seconds(10)) << "a wake during the sleep";
}

namespace {

using Time = SaverClock::Clock::time_point;

// A flood of paced changes on a clock the test moves by hand, 100 ms at a time, each step only
// once the saver has settled: it sleeps until a turn still ahead, or every change is answered.
class PacedSaves : public DataFileTest {
 protected:
  static constexpr int kSeconds = 10;
  static constexpr int kChangesPerStep = 5;

  Store& store() override { return store_; }

  // The clock, whose sleeper the test can see.
  class FakeClock final : public SaverClock {
   public:
    explicit FakeClock(PacedSaves& test) : test_(test) {}
    Clock::time_point now() const override {
      MutexLock lock(test_.mu_);
      return test_.now_;
    }
    void sleepUntil(Mutex& held, Clock::time_point at, const std::stop_token& stop) override
        REQUIRES(held) {
      held.unlock();
      {
        MutexLock lock(test_.mu_);
        test_.sleepingUntil_ = at;
        test_.changed_.notify_all();
        test_.changed_.wait(lock, stop, [this, at]() REQUIRES(test_.mu_) {
          return test_.woken_ || test_.now_ >= at;
        });
        test_.woken_ = false;
        test_.sleepingUntil_.reset();
      }
      held.lock();
    }
    void wake(Mutex& /*held*/) override {
      MutexLock lock(test_.mu_);
      test_.woken_ = true;
      test_.changed_.notify_all();
    }

   private:
    PacedSaves& test_;
  };

  // The system's file operations, noting when each save starts.
  class NotedStarts final : public FileOps {
   public:
    explicit NotedStarts(PacedSaves& test) : test_(test) {}
    int create(const std::string& path, int& fd) override {
      {
        MutexLock lock(test_.mu_);
        test_.starts_.push_back(test_.now_);
      }
      return systemFileOps().create(path, fd);
    }
    int write(int fd, std::span<const std::string_view> pieces) override {
      return systemFileOps().write(fd, pieces);
    }
    int sync(int fd) override { return systemFileOps().sync(fd); }
    int close(int fd) override { return systemFileOps().close(fd); }
    int rename(const std::string& from, const std::string& to) override {
      return systemFileOps().rename(from, to);
    }
    int syncDirectory(const std::string& dir) override {
      return systemFileOps().syncDirectory(dir);
    }
    int unlink(const std::string& path) override { return systemFileOps().unlink(path); }

   private:
    PacedSaves& test_;
  };

  // A paced change that adds the user name; its answer checks that the data file holds it.
  void applyPaced(const std::string& name) {
    {
      MutexLock lock(mu_);
      ++made_;
    }
    store_.applyPaced(
        [&name](Draft& draft) {
          draft.write().Users.pushBack({name, "", false, 0});
        },
        [this, name](const Error& saved) {
          const Result<std::optional<std::string>> text = readWholeFile(dataFile());
          const bool held = text.ok() && text.value() &&
                            text.value()->find('"' + name + '"') != std::string::npos;
          MutexLock lock(mu_);
          if (!saved.ok() || !held) unsaved_.push_back(name);
          ++answered_;
          changed_.notify_all();
        });
  }

  void settle() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    changed_.wait(lock, [this]() REQUIRES(mu_) {
      const bool asleep = sleepingUntil_ && *sleepingUntil_ > now_ && !woken_;
      return asleep || answered_ == made_;
    });
  }

  void advance(std::chrono::milliseconds by) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    now_ += by;
    changed_.notify_all();
  }

  Mutex mu_;
  std::condition_variable_any changed_;  // waits on a MutexLock
  Time now_ GUARDED_BY(mu_) = Time(std::chrono::hours(1));
  bool woken_ GUARDED_BY(mu_) = false;
  std::optional<Time> sleepingUntil_ GUARDED_BY(mu_);
  std::vector<Time> starts_ GUARDED_BY(mu_);
  int made_ GUARDED_BY(mu_) = 0;
  int answered_ GUARDED_BY(mu_) = 0;
  std::vector<std::string> unsaved_ GUARDED_BY(mu_);  // answered without a save that held it

 private:
  FakeClock clock_{*this};
  NotedStarts ops_{*this};
  Store store_{ops_, Store::kSaveRetryInterval, &clock_};
};

TEST_F(PacedSaves, AFloodStartsAtMostOneSaveASecondWhichTheChangesMeanwhileShare) {
  Time began;
  std::size_t loadSaves = 0;
  {
    MutexLock lock(mu_);
    began = now_;
    loadSaves = starts_.size();  // the new file's first save
  }
  int n = 0;
  for (int step = 0; step < kSeconds * 10; ++step) {
    for (int i = 0; i < kChangesPerStep; ++i) applyPaced("u" + std::to_string(n++));
    settle();
    advance(std::chrono::milliseconds(100));
  }
  advance(std::chrono::seconds(1));
  settle();
  MutexLock lock(mu_);
  EXPECT_EQ(answered_, made_);
  EXPECT_TRUE(unsaved_.empty()) << unsaved_.size() << " answered before a save held them, first "
                                << unsaved_.front();
  const std::vector<Time> starts(starts_.begin() + static_cast<std::ptrdiff_t>(loadSaves),
                                 starts_.end());
  // n seconds hold at most n + 1 turns; the last step's changes take the turn at the end.
  EXPECT_LE(starts.size(), static_cast<std::size_t>(kSeconds + 1));
  EXPECT_GE(starts.size(), static_cast<std::size_t>(kSeconds));
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], SavePacer::kGap)
        << "saves " << i - 1 << " and " << i << " after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(starts[i - 1] - began).count()
        << " ms";
  }
}

// A save that a change of the other kind starts counts as a turn: a paced change half a second
// later waits for the turn a second after it.
TEST_F(PacedSaves, ASaveOfAnotherKindCountsAsATurn) {
  advance(std::chrono::seconds(5));  // long after the new file's first save
  ASSERT_TRUE(store()
                  .apply([](Draft& draft) {
                    draft.write().Users.pushBack({"now", "", false, 0});
                  })
                  .ok());
  Time saved;
  {
    MutexLock lock(mu_);
    saved = starts_.back();
  }
  advance(std::chrono::milliseconds(500));
  applyPaced("paced");
  settle();
  {
    MutexLock lock(mu_);
    EXPECT_EQ(answered_, 0) << "saved at once after the other save";
  }
  advance(std::chrono::milliseconds(500));
  settle();
  MutexLock lock(mu_);
  EXPECT_EQ(answered_, 1);
  EXPECT_TRUE(unsaved_.empty());
  EXPECT_EQ(starts_.back() - saved, SavePacer::kGap);
}

}  // namespace
