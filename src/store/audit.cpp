#include "store/audit.h"

#include <algorithm>
#include <mutex>

#include "store/db.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// X-Forwarded-For is whatever the client wrote, when no proxy replaced it; an address in any
// notation fits (the longest IPv6 text with a zone is under 64 bytes).
constexpr std::size_t kMaxClientIPBytes = 64;

}  // namespace

void appendAudit(std::string_view actor, std::string_view action, std::string_view details,
                 const Request& req) {
  AuditEntry entry{0, std::string(actor), std::string(action), std::string(details), clientIP(req)};
  ChangeID made = 0;
  {
    std::lock_guard lock(dbMu);
    // Timed under the lock, so that the list stays ordered by time.
    entry.Time = nowUnix();
    db.Audit.pushFront(std::move(entry));
    db.Audit.truncate(kAuditCap);
    made = publishChange();
  }
  // The event has happened either way; a failed save is retried with the next change.
  (void)saveDB(made);
}

std::string clientIP(const Request& req) {
  const std::string_view forwarded = req.header("X-Forwarded-For");
  if (!forwarded.empty()) {
    return cutToBytes(forwarded.substr(0, forwarded.find(',')), kMaxClientIPBytes);
  }
  return req.PeerHost;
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
