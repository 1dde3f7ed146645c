#include "store/store.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include "log.h"
#include "store/data_file.h"
#include "text/time_format.h"

namespace {

// Raises NextID above every report's ID and NextRID above every reason's, and both to at least
// 0, so that a file written without the counters, or edited by hand, hands out no ID in use. An
// ID at the end of the range leaves its counter there, where nothing more is handed out.
void raiseCounters(DB& d) {
  const auto after = [](std::int64_t id) {
    return id == std::numeric_limits<std::int64_t>::max() ? id : id + 1;
  };
  d.NextID = std::max<std::int64_t>(d.NextID, 0);
  d.NextRID = std::max<std::int64_t>(d.NextRID, 0);
  for (const Report& report : d.Reports) {
    d.NextID = std::max(d.NextID, after(report.ID));
    for (const Reason& reason : report.Reasons) d.NextRID = std::max(d.NextRID, after(reason.ID));
  }
}

}  // namespace

Error Store::load(const std::string& given) {
  const std::string path = resolvedDataFile(given);
  // A save of the state before must not write while the records and the path change under it.
  stopSaver();
  // A second load in one process (tests do that) lets go of the first one's lock.
  if (Error err = fileLock_.acquire(path); !err.ok()) return err;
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
  // No save runs now: the saver is stopped, and load comes before serving.
  turn_.take();
  path_ = path;
  turn_.giveBack();
  const ChangeID made = make([&loaded](Draft& draft) { draft.write() = std::move(loaded); });
  // What was read is on disk already: only a new file needs its first save.
  if (!text.value()) return saveUpTo(made);
  MutexLock lock(saveMu_);
  savedUpTo_ = made;
  saveFailing_ = false;
  return {};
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
  MutexLock lock(saveMu_);
  // Already written by a save that succeeded before this caller came.
  if (upTo <= savedUpTo_) return {};
  std::optional<Error> outcome;
  waiting_.push_back({upTo, &outcome});
  while (!outcome && saving_) saveEnded_.wait(lock);
  if (outcome) return std::move(*outcome);

  // Every save counts as a paced turn: the paced changes it does not hold wait a gap after it.
  pacer_.started(clock_.now());
  pacedTurn_.reset();
  saving_ = true;
  turn_.take();
  lock.unlock();
  // Taken once saving_ was set, so it holds every change made before, this caller's included.
  const std::shared_ptr<const Published> state = published_.load();
  Error result = write(*state);
  lock.lock();
  turn_.giveBack();
  saving_ = false;
  if (result.ok()) savedUpTo_ = state->Change;
  noteSaveResult(result);
  std::erase_if(waiting_, [&](const Waiter& w) {
    if (w.UpTo > state->Change) return false;
    *w.Outcome = result;
    return true;
  });
  saveEnded_.notify_all();
  std::vector<PacedWaiter> held;
  std::erase_if(paced_, [&](PacedWaiter& w) {
    if (w.UpTo > state->Change) return false;
    held.push_back(std::move(w));
    return true;
  });
  lock.unlock();
  for (PacedWaiter& w : held) w.Then(result);
  return result;
}

void Store::savePaced(ChangeID made, Saved saved) {
  {
    MutexLock lock(saveMu_);
    if (made > savedUpTo_) {
      paced_.push_back({made, std::move(saved)});
      callSaver();
      return;
    }
  }
  saved({});
}

void Store::noteSaveResult(const Error& result) {
  saveFailing_.store(!result.ok(), std::memory_order_relaxed);
  if (result.ok()) {
    retryAt_.reset();
    return;
  }
  retryAt_ = clock_.now() + retryInterval_;
  callSaver();
  ++failuresUnlogged_;
  const std::int64_t now = steadySeconds();
  if (failureLoggedAt_ != 0 && now - failureLoggedAt_ < 1) return;
  logLine("Speichern fehlgeschlagen (" + std::to_string(failuresUnlogged_) +
          "×): " + result.text());
  failuresUnlogged_ = 0;
  failureLoggedAt_ = now;
}

void Store::callSaver() {
  if (!saverRuns_) {
    try {
      // Joins a thread before, which ended right after it cleared saverRuns_ under this lock.
      saver_ = std::jthread([this](const std::stop_token& stop) { runSaver(stop); });
      saverRuns_ = true;
    } catch (const std::system_error& e) {
      // The callers must still be released; the next change or failure tries again.
      logLine(std::string("Speichern wird nicht geplant: ") + e.what());
    }
  }
  clock_.wake(saveMu_);
}

void Store::runSaver(const std::stop_token& stop) {
  MutexLock lock(saveMu_);
  while (!stop.stop_requested()) {
    const SaverClock::Clock::time_point now = clock_.now();
    std::optional<SaverClock::Clock::time_point> due = retryAt_;
    if (!paced_.empty()) {
      if (!pacedTurn_) pacedTurn_ = pacer_.turn(now);
      due = due ? std::min(*due, *pacedTurn_) : *pacedTurn_;
    }
    if (!due) break;
    if (now < *due) {
      clock_.sleepUntil(saveMu_, *due, stop);
      continue;
    }
    pacedTurn_.reset();
    lock.unlock();
    // As any caller saves, which notes its outcome and calls back the paced changes it holds.
    static_cast<void>(saveUpTo(published_.load()->Change));
    lock.lock();
  }
  saverRuns_ = false;
}

void Store::stopSaver() {
  // Joined on return, holding no lock, since the thread takes saveMu_ to end.
  const std::jthread saver = [this] {
    MutexLock lock(saveMu_);
    return std::move(saver_);
  }();
}
