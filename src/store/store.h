// The one store: its records, the lock that guards them, the snapshot readers see, and the group
// commit that writes them to the data file. Every change goes through apply(), with its save.
//
// Locks: mu_ (the records) is never held while a save runs or is waited for; saveMu_ (the
// savers) never while mu_ is taken, nor while the file is written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>  // std::condition_variable_any
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.h"
#include "mutex.h"
#include "store/atomic_shared.h"
#include "store/data_file_writer.h"
#include "store/durable_file.h"
#include "store/records.h"
#include "store/report_names.h"
#include "store/save_pacer.h"

// Numbers the changes to the store, from 1 up; 0 stands before the first.
using ChangeID = std::uint64_t;

// The right to write the data file, which the savers take one at a time.
class CAPABILITY("saver turn") SaverTurn {
 public:
  void take() ACQUIRE() {}
  void giveBack() RELEASE() {}
};

// The records as a change sees them: writing marks the change as one to publish and save.
class Draft {
 public:
  const DB& read() const { return db_; }
  DB& write() {
    changed_ = true;
    return db_;
  }

 private:
  friend class Store;
  explicit Draft(DB& db) : db_(db) {}
  DB& db_;
  bool changed_ = false;
};

class Store {
 public:
  // How long a failed save waits before the store tries it again by itself.
  static constexpr std::chrono::milliseconds kSaveRetryInterval = std::chrono::seconds(5);

  // clock: the time the saver's own thread goes by (paced turns, retries); the steady clock's
  // when null.
  explicit Store(FileOps& ops = systemFileOps(),
                 std::chrono::milliseconds retryInterval = kSaveRetryInterval,
                 SaverClock* clock = nullptr)
      : ops_(ops), clock_(clock != nullptr ? *clock : steady_), retryInterval_(retryInterval) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Takes the lock of the data file at path for the life of this store (an error when another
  // process holds it), removes temporary files that an interrupted save left beside it, then
  // reads it, or creates it with a fresh store; from then on saves write there. A symbolic link is
  // followed once, here: saves replace its target. A data file that is no regular file is an
  // error. Raises NextID/NextRID above every ID present. On error the records and the file saves
  // write to stay as they were. Called once at start (tests call it again to begin afresh).
  Error load(const std::string& path) EXCLUDES(mu_, saveMu_);

  // The records as of the last change, immutable; the same pointer until the next change. Takes
  // no lock of the store's.
  std::shared_ptr<const DB> snapshot() const {
    std::shared_ptr<const Published> state = published_.load();
    return std::shared_ptr<const DB>(state, &state->State);
  }

  // Runs change(Draft&) under the lock. When it wrote, the change is published and apply returns
  // once a save that holds it has ended: with change's value as a Result, or that save's error (a
  // change that returns void or an Error gives an Error: its own failure, else the save's). A
  // failed save leaves the change in memory and visible for the next save. A change that only
  // read is neither published nor saved. change must not call the store.
  template <class Change>
  auto apply(Change change) EXCLUDES(mu_, saveMu_) {
    using Value = std::invoke_result_t<Change&, Draft&>;
    if constexpr (std::is_void_v<Value>) {
      return saveUpTo(make(change));
    } else {
      std::optional<Value> value;
      Error saved = saveUpTo(make([&](Draft& draft) { value.emplace(change(draft)); }));
      if constexpr (std::is_same_v<Value, Error>) {
        return value->ok() ? std::move(saved) : std::move(*value);
      } else {
        return saved.ok() ? Result<Value>(std::move(*value)) : Result<Value>(std::move(saved));
      }
    }
  }

  // Called once with the outcome of a save that holds a paced change.
  using Saved = std::function<void(Error)>;

  // A change that its sender can cause at will, made as apply makes it, but saved by the store's
  // saver at its next turn (SavePacer), which all paced changes before it share; any other save
  // meanwhile covers them as well and counts as a turn. Returns at once; saved gets the outcome of
  // the first save that holds the change, on the thread that saved (at once and ok when change only
  // read). change returns nothing.
  template <class Change>
  void applyPaced(Change change, Saved saved) EXCLUDES(mu_, saveMu_) {
    static_assert(std::is_void_v<std::invoke_result_t<Change&, Draft&>>);
    const ChangeID made = make(change);
    savePaced(made, std::move(saved));
  }

  // How many callers wait for a save or write one now (for tests).
  std::size_t waitingSavers() EXCLUDES(saveMu_) {
    MutexLock lock(saveMu_);
    return waiting_.size();
  }

  // Whether the last save that ended failed; the saver then retries every retry interval.
  bool saveFailing() const { return saveFailing_.load(std::memory_order_relaxed); }

  // The duplicate check of new report names, for the changes that add reports (inside apply).
  ReportNames& reportNames() { return reportNames_; }

 private:
  // A state readers see, with the number of the last change it holds.
  struct Published {
    DB State;
    ChangeID Change = 0;
  };
  // A caller of saveUpTo, until a save that holds its change sets its outcome.
  struct Waiter {
    ChangeID UpTo = 0;
    std::optional<Error>* Outcome = nullptr;
  };

  // A paced change waiting for a save that holds it.
  struct PacedWaiter {
    ChangeID UpTo = 0;
    Saved Then;
  };

  // Runs change under mu_ and publishes what it wrote: the change's number, or 0 when it only read.
  template <class Change>
  ChangeID make(Change&& change) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    Draft draft(db_);
    change(draft);
    if (!draft.changed_) return 0;
    published_.store(std::make_shared<const Published>(Published{db_, ++lastChange_}));
    return lastChange_;
  }
  // Returns once a save holding change upTo (and all before it) has ended, with its error; at once
  // for 0. While no save runs, a waiting caller saves for all whose change its state holds, paced
  // ones included.
  Error saveUpTo(ChangeID upTo) EXCLUDES(mu_, saveMu_);
  // The published state to the data file; by the caller whose turn it is, without a lock.
  Error write(const Published& state) REQUIRES(turn_);
  // Queues saved for the saver's next paced turn, unless a save has held made already.
  void savePaced(ChangeID made, Saved saved) EXCLUDES(mu_, saveMu_);
  // A log line for a failed save, at most one a second, with the count since the last one.
  void noteSaveResult(const Error& result) REQUIRES(saveMu_);
  // Starts the saver unless it runs, and wakes it to look at its work.
  void callSaver() REQUIRES(saveMu_);
  // The saver's thread: runs while there is a paced turn to keep or a failed save to retry, and
  // saves through saveUpTo when it is due.
  void runSaver(const std::stop_token& stop) EXCLUDES(mu_, saveMu_);
  // Ends the saver, if it runs, and waits for it.
  void stopSaver() EXCLUDES(mu_, saveMu_);

  FileOps& ops_;
  SaverClock steady_;
  SaverClock& clock_;
  ReportNames reportNames_;

  mutable Mutex mu_;
  DB db_ GUARDED_BY(mu_);
  ChangeID lastChange_ GUARDED_BY(mu_) = 0;
  // Replaced at every change, under mu_; read without it. State and number travel together, so
  // a save never counts a change as written that its state does not hold.
  AtomicShared<const Published> published_{std::make_shared<const Published>()};

  Mutex saveMu_;
  SavePacer pacer_ GUARDED_BY(saveMu_);
  std::vector<Waiter> waiting_ GUARDED_BY(saveMu_);
  bool saving_ GUARDED_BY(saveMu_) = false;
  std::condition_variable_any saveEnded_;  // waits on a MutexLock of saveMu_
  // The changes held by the last save that succeeded: a later save is needed for any other.
  ChangeID savedUpTo_ GUARDED_BY(saveMu_) = 0;
  std::int64_t failuresUnlogged_ GUARDED_BY(saveMu_) = 0;
  std::int64_t failureLoggedAt_ GUARDED_BY(saveMu_) = 0;  // steady clock, whole seconds
  std::atomic<bool> saveFailing_{false};
  std::vector<PacedWaiter> paced_ GUARDED_BY(saveMu_);
  // The paced turn the saver keeps next, once it has asked the pacer for it.
  std::optional<SaverClock::Clock::time_point> pacedTurn_ GUARDED_BY(saveMu_);
  // When the saver retries a failed save; none while the last save succeeded.
  std::optional<SaverClock::Clock::time_point> retryAt_ GUARDED_BY(saveMu_);
  // Set by load; used by the saver whose turn it is.
  SaverTurn turn_;
  std::string path_ GUARDED_BY(turn_);
  DataFileLock fileLock_;
  DataFileWriter writer_ GUARDED_BY(turn_);

  const std::chrono::milliseconds retryInterval_;
  bool saverRuns_ GUARDED_BY(saveMu_) = false;  // saver_ runs and has not decided to end
  // Last, so that it ends before anything it uses goes.
  std::jthread saver_ GUARDED_BY(saveMu_);
};
