// The one program-wide store and its lock. dbMu guards db; it is exclusive and not re-entrant:
// functions that take it are never called while holding it. The file work of a save runs
// outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "error.h"
#include "store/change_id.h"
#include "store/records.h"

extern std::mutex dbMu;
extern DB db;  // guarded by dbMu

// Takes the lock of the data file at path for the rest of the process (an error when another
// process holds it), removes temporary files that an interrupted save left beside it, then reads
// it into db, or creates it with a fresh store when it does not exist; from then on saves write
// there. Raises NextID/NextRID above every ID present. On error db and the file saves write to
// stay as they were. Takes dbMu. Called once at start.
Error loadDB(std::string path);

// Makes the change just made to db the state readers see, and numbers it for saveDB. Caller
// holds dbMu.
ChangeID publishChange();

// Returns once a save that holds change `upTo` (and every change before it) has ended, with that
// save's error. A save writes the whole of db as of its start to the data file through a new
// owner-only "dbtmp-<digits>.json" beside it, flushed to disk, renamed over the old file, and the
// directory flushed. On failure the old file stays whole, no temporary file is left, and the
// change stays in memory and visible. The callers waiting meanwhile are served in arrival order:
// the first of them saves for all, the others wait for it (never more than two saves). Caller
// does not hold dbMu.
Error saveDB(ChangeID upTo);

// The state as of the last change, immutable, to render from. Takes no lock; the same pointer is
// returned until the next change.
std::shared_ptr<const DB> dbSnapshot();
