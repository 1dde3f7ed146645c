// Test fixtures that give each test a fresh store with its own temporary data file: a store of its
// own (StoreTest), or the one of an application object of its own, with its own key (AppTest).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "pages/app.h"
#include "store/records.h"
#include "store/save_pacer.h"
#include "store/store.h"

class DataFileTest : public testing::Test {
 protected:
  // Loads a fresh store() from dataFile(), which does not exist before.
  void SetUp() override;
  void TearDown() override;

  virtual Store& store() = 0;

  // The temporary directory that holds the data file.
  const std::filesystem::path& dir() const { return dir_; }
  // The file the store was loaded from and saves to.
  std::string dataFile() const { return (dir_ / "data.json").string(); }

  // Moves dir() aside, so that every save fails as when the data file's directory vanishes, and
  // back again.
  void takeDirectoryAway();
  void bringDirectoryBack();

  // Sets the scene in store(): change(db) is applied, published and saved, as if a request had
  // made it.
  void changeStore(const std::function<void(DB&)>& change);

 private:
  std::filesystem::path dir_;
};

class StoreTest : public DataFileTest {
 protected:
  Store& store() override { return store_; }

 private:
  Store store_;
};

// The saver's clock of AppTest: a paced turn comes at once, so that no test waits the real second
// between paced saves; a longer wait (the retry of a failed save) takes its real time.
class PacedAtOnceClock final : public SaverClock {
 public:
  Clock::time_point now() const override { return SaverClock::now() + Clock::duration(ahead_); }
  void sleepUntil(Mutex& held, Clock::time_point at, const std::stop_token& stop) override
      REQUIRES(held);

 private:
  std::atomic<Clock::rep> ahead_ = 0;  // how far the clock has jumped ahead of the steady one
};

class AppTest : public DataFileTest {
 protected:
  Store& store() override { return app_.Store; }
  App& app() { return app_; }

 private:
  PacedAtOnceClock clock_;
  App app_{{"session", "test-secret-key"}, &clock_};
};
