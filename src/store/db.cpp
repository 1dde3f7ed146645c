// The program-wide store, its lock, the snapshot readers see, and the order of loading and saving
// it (group commit).
#include "store/db.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "after_answer.h"
#include "store/atomic_shared.h"
#include "store/data_file.h"
#include "store/data_file_lock.h"
#include "store/data_file_writer.h"
#include "store/durable_file.h"
#include "store/ids.h"

std::mutex dbMu;
DB db;

namespace {

// Replaced at every change, under dbMu; read by anyone without it.
AtomicShared<const DB> snapshot{std::make_shared<const DB>()};
ChangeID lastChange = 0;  // guarded by dbMu
// The path loadDB was given. Its lock is held from loadDB to the end of the process, so that no
// second process uses the data file.
std::string dataFile;       // guarded by dbMu
DataFileLock dataFileLock;  // guarded by dbMu

// One caller of saveDB, waiting for a save that holds its change.
struct Waiter {
  ChangeID upTo = 0;
  bool done = false;
  Error result;
  std::condition_variable wake;
};

// Group commit: callers queue in arrival order; the first in the queue saves the state as of
// the start of its save for everyone whose change that holds, then hands the turn to the first
// still waiting. No thread of its own, so nothing saves while nobody waits.
std::mutex saveMu;
std::deque<Waiter*> waiting;  // guarded by saveMu
ChangeID savedUpTo = 0;       // guarded by saveMu: the changes held by the last save that ended
Error lastSaveResult;         // guarded by saveMu
// Keeps the bytes of the last save, and each record's text in them: most of the file is unchanged
// from one save to the next. Used by the one caller whose turn it is to save, and by that caller
// once more after its answer, to settle the bytes for the next save.
std::mutex writerMu;
DataFileWriter fileWriter;  // guarded by writerMu

void publish() { snapshot.store(std::make_shared<const DB>(db)); }

// The whole of db as of now to the data file. Called by one caller at a time, without a lock.
Error saveNow(ChangeID& covered) {
  std::shared_ptr<const DB> state;
  std::string path;
  {
    std::lock_guard lock(dbMu);
    state = snapshot.load();
    covered = lastChange;
    path = dataFile;
  }
  try {
    std::lock_guard writing(writerMu);
    // Queued before the save's own work after the answer (closing the file it replaced, which
    // takes as long): the next request reaches its save sooner than that, and would settle first.
    afterAnswer([] {
      // Left to the next save when one holds the writer: its serialize settles first.
      std::unique_lock settling(writerMu, std::try_to_lock);
      if (settling) fileWriter.settle();
    });
    return writeDataFile(path, fileWriter.serialize(*state));
  } catch (const std::exception& e) {
    // Out of memory, at worst: the queue must go on whatever happened.
    return Error::fail(e.what());
  }
}

}  // namespace

Error loadDB(std::string path) {
  std::unique_lock lock(dbMu);
  // A second load in one process (tests do that) lets go of the first one's lock.
  dataFileLock = {};
  Result<DataFileLock> locked = DataFileLock::acquire(path);
  if (!locked.ok()) return locked.error();
  dataFileLock = std::move(locked.value());
  removeStaleTempFiles(path);
  Result<std::optional<std::string>> text = readWholeFile(path);
  if (!text.ok()) return text.error();
  if (!text.value()) {
    dataFile = std::move(path);
    db = DB{};
    const ChangeID created = publishChange();
    lock.unlock();
    return saveDB(created);
  }
  Result<DB> parsed = parseDB(*text.value());
  if (!parsed.ok()) return parsed.error();
  dataFile = std::move(path);
  db = std::move(parsed.value());
  raiseCounters(db);
  publish();
  return {};
}

ChangeID publishChange() {
  publish();
  return ++lastChange;
}

Error saveDB(ChangeID upTo) {
  Waiter self;
  self.upTo = upTo;
  std::unique_lock lock(saveMu);
  // Already written by a save that ended before this caller came.
  if (upTo <= savedUpTo) return lastSaveResult;
  waiting.push_back(&self);
  self.wake.wait(lock, [&self] { return self.done || waiting.front() == &self; });
  if (self.done) return std::move(self.result);

  lock.unlock();
  ChangeID covered = 0;
  const Error result = saveNow(covered);
  lock.lock();
  savedUpTo = covered;
  lastSaveResult = result;
  for (auto it = waiting.begin(); it != waiting.end();) {
    Waiter& w = **it;
    if (w.upTo > covered) {
      ++it;
      continue;
    }
    w.done = true;
    w.result = result;
    w.wake.notify_one();
    it = waiting.erase(it);
  }
  std::erase(waiting, &self);  // covered by its own save in any case; never left queued
  if (!waiting.empty()) waiting.front()->wake.notify_one();
  return result;
}

std::shared_ptr<const DB> dbSnapshot() { return snapshot.load(); }
