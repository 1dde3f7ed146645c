#include "support/stored_db.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "store/data_file.h"

Result<DB> storedDB(const ServerProcess& server) {
  std::ifstream in(server.dataFile(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return parseDB(text.str());
}

std::size_t auditCount(const DB& db, std::string_view action) {
  return static_cast<std::size_t>(std::ranges::count(db.Audit.Items, action, &AuditEntry::Action));
}
