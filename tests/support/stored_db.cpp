#include "support/stored_db.h"

#include <algorithm>
#include <optional>

#include "store/data_file.h"
#include "store/durable_file.h"

Result<DB> storedDB(const ServerProcess& server) { return parseDB(server.dataFileText()); }

std::size_t auditCount(const DB& db, std::string_view action) {
  return static_cast<std::size_t>(std::ranges::count(db.Audit, action, &AuditEntry::Action));
}

std::vector<std::string> storedUserNames(const std::string& path) {
  const Result<std::optional<std::string>> text = readWholeFile(path);
  std::vector<std::string> names;
  if (!text.ok() || !text.value()) return names;
  const Result<DB> stored = parseDB(*text.value());
  for (const User& u : stored.value().Users) names.push_back(u.Username);
  return names;
}
