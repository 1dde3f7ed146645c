// The commands of pellomar-admin, on a data file that a server may be using. Each returns what
// the tool prints, every line with its line break, or the error; a missing file is kErrNotFound,
// since only a server makes a new one. A change holds the file's lock while it reads and writes,
// so it refuses while a server runs; a reading needs no lock, since every save replaces the
// file whole.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

// The admin page's reset of name's password, on a store of the tool's own and recorded in the
// audit log under the actor "pellomar-admin" (no address) in the same save. The password, only
// once saved; or the lock's error (a server holds the file), the loading error, or the reset's
// after the name ("<name>: nicht gefunden"). The new file keeps the old one's owner and group.
Result<std::string> resetPassword(const std::string& dataFile, std::string_view name);

// Lines on the file's accounts, reports, reasons and audit entries, read as the server reads it.
Result<std::string> checkDataFile(const std::string& dataFile);

// Whether a backup may replace a destination that exists.
enum class Overwrite { Refuse, Allow };

// Copies the data file to destination durably and owner-only, after reading it as the server
// would: one complete save, also while a server writes. An existing directory gets a new file
// "pellomar-YYYYMMDD-HHMMSS.json" inside it (local time). The path written; refused, naming the
// path, when it exists (unless Overwrite::Allow) or when it is, by its name or through symbolic
// links, the data file, its lock file or a name a save's temporary file beside it could have.
Result<std::string> backupDataFile(const std::string& dataFile, const std::string& destination,
                                   Overwrite overwrite);
