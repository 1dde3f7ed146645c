#include "store/store.h"

#include <exception>

#include "log.h"
#include "store/data_file.h"
#include "store/ids.h"
#include "text/time_format.h"

Error Store::load(const std::string& given) {
  const std::string path = resolvedDataFile(given);
  // A second load in one process (tests do that) lets go of the first one's lock.
  fileLock_ = {};
  Result<DataFileLock> locked = DataFileLock::acquire(path);
  if (!locked.ok()) return locked.error();
  fileLock_ = std::move(locked.value());
  removeStaleTempFiles(path);
  Result<std::optional<std::string>> text = readWholeFile(path);
  if (!text.ok()) return text.error();
  DB loaded;
  if (text.value()) {
    Result<DB> parsed = parseDB(*text.value());
    if (!parsed.ok()) return parsed.error();
    loaded = std::move(parsed.value());
    raiseCounters(loaded);
  }
  path_ = path;
  ChangeID made = 0;
  {
    MutexLock lock(mu_);
    db_ = std::move(loaded);
    made = publish();
  }
  // What was read is on disk already: only a new file needs its first save.
  if (!text.value()) return saveUpTo(made);
  MutexLock lock(saveMu_);
  savedUpTo_ = made;
  lastSaveResult_ = {};
  saveFailing_ = false;
  return {};
}

ChangeID Store::publish() {
  ++lastChange_;
  published_.store(std::make_shared<const Published>(Published{db_, lastChange_}));
  return lastChange_;
}

Error Store::write(const Published& state) {
  if (path_.empty()) return Error::fail("keine Datendatei geladen");
  try {
    return writeDataFile(path_, writer_.serialize(state.State), ops_);
  } catch (const std::exception& e) {
    // Out of memory, at worst: the queue must go on whatever happened.
    return Error::fail(e.what());
  }
}

Error Store::saveUpTo(ChangeID upTo) {
  Waiter self;
  self.UpTo = upTo;
  MutexLock lock(saveMu_);
  // Already written by a save that ended before this caller came.
  if (upTo <= savedUpTo_) return lastSaveResult_;
  waiting_.push_back(&self);
  while (!self.Done && waiting_.front() != &self) self.Wake.wait(lock);
  if (self.Done) return std::move(self.Outcome);

  lock.unlock();
  // Taken after this caller's turn came, so it holds every change made before.
  const std::shared_ptr<const Published> state = published_.load();
  Error result = write(*state);
  lock.lock();
  savedUpTo_ = state->Change;
  lastSaveResult_ = result;
  noteSaveResult(result);
  std::erase_if(waiting_, [&](Waiter* w) {
    if (w->UpTo > state->Change) return false;
    w->Done = true;
    w->Outcome = result;
    w->Wake.notify_one();
    return true;
  });
  std::erase(waiting_, &self);  // covered by its own save in any case; never left queued
  if (!waiting_.empty()) waiting_.front()->Wake.notify_one();
  return result;
}

void Store::noteSaveResult(const Error& result) {
  saveFailing_.store(!result.ok(), std::memory_order_relaxed);
  if (result.ok()) return;
  ++failuresUnlogged_;
  const std::int64_t now = steadySeconds();
  if (failureLoggedAt_ != 0 && now - failureLoggedAt_ < 1) return;
  logLine("Speichern fehlgeschlagen (" + std::to_string(failuresUnlogged_) +
          "×): " + result.text());
  failuresUnlogged_ = 0;
  failureLoggedAt_ = now;
}

Store& programStore() {
  static Store store;
  return store;
}
