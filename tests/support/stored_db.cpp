/*
 * Parses the server's data file anew on each call and counts audit entries by exact action.
 */
#include "support/stored_db.h"

#include <algorithm>

#include "store/data_file.h"

Result<DB> storedDB(const ServerProcess& server) { return parseDB(server.dataFileText()); }

std::size_t auditCount(const DB& db, std::string_view action) {
  return static_cast<std::size_t>(std::ranges::count(db.Audit, action, &AuditEntry::Action));
}
