#include "store/audit.h"

#include <algorithm>
#include <string>

#include "text/time_format.h"

AuditEntry auditEntry(std::string_view actor, std::string_view action, std::string_view details,
                      std::string_view ip) {
  return {nowUnix(), std::string(actor), std::string(action), std::string(details),
          std::string(ip)};
}

void addAudit(DB& d, AuditEntry entry) {
  entry.Time = nowUnix();
  d.Audit.pushFront(std::move(entry));
  d.Audit.truncate(kAuditCap);
}

Error appendAudit(Store& store, std::string_view actor, std::string_view action,
                  std::string_view details, std::string_view ip) {
  return store.apply(
      [&](Draft& draft) { addAudit(draft.write(), auditEntry(actor, action, details, ip)); });
}

std::vector<AuditRow> recentAudit(const DB& state, std::size_t n) {
  const std::size_t count = std::min(n, state.Audit.size());
  std::vector<AuditRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const AuditEntry& e = state.Audit[i];
    rows.push_back({formatLong(e.Time), e.Actor, e.Action, e.Details, e.IP});
  }
  return rows;
}
