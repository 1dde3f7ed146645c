// The program-wide store, its lock, and the order of loading and saving it.
#include "store/db.h"

#include <optional>
#include <string>
#include <utility>

#include "config.h"
#include "store/data_file.h"
#include "store/data_file_lock.h"
#include "store/durable_file.h"
#include "store/ids.h"

std::mutex dbMu;
DB db;

namespace {

// Copied from db by the first reader after a change, so writes that nobody reads in between
// cost no copy.
std::shared_ptr<const DB> snapshot = std::make_shared<const DB>();  // guarded by dbMu
bool snapshotStale = false;                                         // guarded by dbMu
// Keeps the bytes of the last save, and each record's text in them: most of the file is unchanged
// from one save to the next.
DataFileWriter fileWriter;  // guarded by dbMu
// Held from loadDB to the end of the process, so that no second process uses the data file.
DataFileLock dataFileLock;  // guarded by dbMu

}  // namespace

Error loadDB() {
  std::lock_guard lock(dbMu);
  // A second load in one process (tests do that) lets go of the first one's lock.
  dataFileLock = {};
  Result<DataFileLock> locked = DataFileLock::acquire(dataFile);
  if (!locked.ok()) return locked.error();
  dataFileLock = std::move(locked.value());
  removeStaleTempFiles(dataFile);
  Result<std::optional<std::string>> text = readWholeFile(dataFile);
  if (!text.ok()) return text.error();
  if (!text.value()) {
    db = DB{};
    return saveDB();
  }
  Result<DB> parsed = parseDB(*text.value());
  if (!parsed.ok()) return parsed.error();
  db = std::move(parsed.value());
  raiseCounters(db);
  snapshotStale = true;
  return {};
}

Error saveDB() {
  // Readers see the change even when the write fails: it is in db either way.
  snapshotStale = true;
  return writeDataFile(dataFile, fileWriter.serialize(db));
}

std::shared_ptr<const DB> dbSnapshot() {
  std::lock_guard lock(dbMu);
  if (snapshotStale) {
    snapshot = std::make_shared<const DB>(db);
    snapshotStale = false;
  }
  return snapshot;
}
