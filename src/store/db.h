// The one program-wide store and its lock. dbMu guards db and the data file; it is exclusive and
// not re-entrant: functions that take it are never called while holding it.
#pragma once

#include <memory>
#include <mutex>

#include "store/error.h"
#include "store/records.h"

extern std::mutex dbMu;
extern DB db;  // guarded by dbMu

// Takes the data file's lock for the rest of the process (an error when another process holds
// it), removes temporary files that an interrupted save left beside dataFile, then reads dataFile
// into db, or creates it with a fresh store when it does not exist. Raises NextID/NextRID above
// every ID present. Takes dbMu. Called once at start.
Error loadDB();

// Writes the whole of db to dataFile through a new owner-only "dbtmp-<digits>.json" beside it,
// flushed to disk, renamed over the old file, and the directory flushed. On failure the old file
// stays whole, no temporary file is left, and the change stays in memory. Also publishes db as
// the snapshot readers see, whether or not the write succeeds. Caller holds dbMu.
Error saveDB();

// The state as of the last change: an immutable copy that pages render from after the lock is
// released. Takes dbMu; the copy is made here, once per change, by the first reader after it.
// The same pointer is returned until the next change.
std::shared_ptr<const DB> dbSnapshot();
