// The one store: its records, the lock that guards them, the snapshot readers see, and the group
// commit that writes them to the data file. Every change goes through apply(), which cannot be
// made without its save.
//
// Lock order: mu_ (the records) is taken alone and never held while a save runs or is waited
// for; saveMu_ (the queue of savers) is never held while mu_ is taken, nor while the file is
// written. Passwords are hashed and checked by callers before apply, outside both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>  // std::condition_variable_any
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "error.h"
#include "mutex.h"
#include "store/atomic_shared.h"
#include "store/data_file_lock.h"
#include "store/data_file_writer.h"
#include "store/durable_file.h"
#include "store/records.h"
#include "store/report_names.h"
#include "store/save_pacer.h"

// Numbers the changes to the store, from 1 up; 0 stands before the first.
using ChangeID = std::uint64_t;

// When the save of a change starts: at once, or paced (at most one such save starts a second,
// for the changes that their senders can cause at will: audit entries of logins that prove no
// account, of requests that change nothing).
enum class Saving { Now, Paced };

// The records as a change sees them: reading is free, writing marks the change as one to publish
// and save.
class Draft {
 public:
  const DB& read() const { return db_; }
  DB& write() {
    changed_ = true;
    return db_;
  }
  bool changed() const { return changed_; }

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

  explicit Store(FileOps& ops = systemFileOps(),
                 std::chrono::milliseconds retryInterval = kSaveRetryInterval)
      : ops_(ops), retryInterval_(retryInterval) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Takes the lock of the data file at path for the life of this store (an error when another
  // process holds it), removes temporary files that an interrupted save left beside it, then
  // reads it, or creates it with a fresh store when it does not exist; from then on saves write
  // there. A path that is a symbolic link is followed once, here: saves replace its target. A
  // data file that is no regular file is an error. Raises NextID/NextRID above every ID present.
  // On error the records and the file saves write to stay as they were. Called once at start
  // (tests call it again to begin afresh).
  Error load(const std::string& path) EXCLUDES(mu_, saveMu_);

  // The records as of the last change, immutable, to render from. Takes no lock of the store's;
  // the same pointer is returned until the next change.
  std::shared_ptr<const DB> snapshot() const {
    std::shared_ptr<const Published> state = published_.load();
    return std::shared_ptr<const DB>(state, &state->State);
  }

  // Runs change(Draft&) under the lock. When it wrote, the change is published to readers,
  // numbered, the lock released, and apply returns once a save that holds it has ended: with
  // change's value as a Result, or that save's error (a change that returns void or an Error
  // gives an Error: its own failure, else the save's). A failed save leaves the change in memory
  // and visible; the next save that succeeds writes it. A change that only read is neither
  // published nor saved. change must not call the store.
  //
  // A paced change is one that anyone can cause: the caller waits for the store's next turn (at
  // most one a second) before it asks for its save, which then costs nothing when another save
  // has covered the change meanwhile.
  template <class Change>
  auto apply(Change change, Saving saving = Saving::Now) EXCLUDES(mu_, saveMu_) {
    using Value = std::invoke_result_t<Change&, Draft&>;
    using Kept = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;
    std::optional<Kept> value;
    bool changed = false;
    ChangeID made = 0;
    {
      MutexLock lock(mu_);
      Draft draft(db_);
      if constexpr (std::is_void_v<Value>) {
        change(draft);
        value.emplace();
      } else {
        value.emplace(change(draft));
      }
      changed = draft.changed();
      if (changed) made = publish();
    }
    Error saved;
    if (changed) {
      if (saving == Saving::Paced) {
        std::this_thread::sleep_until(pacer_.turn(SavePacer::Clock::now()));
      }
      saved = saveUpTo(made);
    }
    if constexpr (std::is_void_v<Value>) {
      return saved;
    } else if constexpr (std::is_same_v<Value, Error>) {
      return value->ok() ? std::move(saved) : std::move(*value);
    } else {
      return saved.ok() ? Result<Value>(std::move(*value)) : Result<Value>(std::move(saved));
    }
  }

  // How many callers wait for a save or write one now: for tests, which hold a save and queue
  // others behind it.
  std::size_t waitingSavers() EXCLUDES(saveMu_) {
    MutexLock lock(saveMu_);
    return waiting_.size();
  }

  // Whether the last save that ended failed: changes are then in memory only. Meanwhile the
  // store saves again every retry interval on a thread of its own, until a save succeeds.
  bool saveFailing() const { return saveFailing_.load(std::memory_order_relaxed); }

  // The duplicate check of new report names, with its keys made from these records; for the
  // changes that add reports, which call it on their draft.
  ReportNames& reportNames() { return reportNames_; }

 private:
  // A state readers see, with the number of the last change it holds.
  struct Published {
    DB State;
    ChangeID Change = 0;
  };
  // One caller of saveUpTo, waiting for a save that holds its change.
  struct Waiter {
    ChangeID UpTo = 0;
    bool Done = false;
    Error Outcome;
    std::condition_variable_any Wake;  // waits on a MutexLock
  };

  ChangeID publish() REQUIRES(mu_);
  // Returns once a save holding change upTo (and all before it) has ended, with its error. The
  // first caller in the queue saves for all whose change its state holds (never more than two
  // saves for one caller); no thread of its own.
  Error saveUpTo(ChangeID upTo) EXCLUDES(mu_, saveMu_);
  // The published state to the data file; by the caller whose turn it is, without a lock.
  Error write(const Published& state);
  // A log line for a failed save, at most one a second, with the count since the last one; the
  // first failure starts the retrying thread.
  void noteSaveResult(const Error& result) REQUIRES(saveMu_);
  // The retrying thread: every retry interval, a save through saveUpTo while saves fail; it ends
  // once one succeeds or stop is requested.
  void retrySaves(const std::stop_token& stop) EXCLUDES(mu_, saveMu_);
  // Ends the retrying thread, if any, and waits for it.
  void stopRetrying() EXCLUDES(mu_, saveMu_);

  FileOps& ops_;
  SavePacer pacer_;
  ReportNames reportNames_;

  mutable Mutex mu_;
  DB db_ GUARDED_BY(mu_);
  ChangeID lastChange_ GUARDED_BY(mu_) = 0;
  // Replaced at every change, under mu_; read by anyone without it. State and number travel
  // together, so a save can never count a change as written that its state does not hold.
  AtomicShared<const Published> published_{std::make_shared<const Published>()};

  Mutex saveMu_;
  std::deque<Waiter*> waiting_ GUARDED_BY(saveMu_);
  // The changes held by the last save that succeeded: a later save is needed for any other.
  ChangeID savedUpTo_ GUARDED_BY(saveMu_) = 0;
  std::int64_t failuresUnlogged_ GUARDED_BY(saveMu_) = 0;
  std::int64_t failureLoggedAt_ GUARDED_BY(saveMu_) = 0;  // steady clock, whole seconds
  std::atomic<bool> saveFailing_{false};
  // Set by load; read by the saver whose turn it is, which the queue makes one at a time.
  std::string path_;
  DataFileLock fileLock_;
  DataFileWriter writer_;

  const std::chrono::milliseconds retryInterval_;
  bool retrying_ GUARDED_BY(saveMu_) = false;  // retry_ runs and has not decided to end
  std::condition_variable_any retryWake_;      // only ever woken by a stop request
  // Last, so that it ends before anything it uses goes.
  std::jthread retry_ GUARDED_BY(saveMu_);
};
