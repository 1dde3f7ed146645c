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
  d.Audit.pushFront(std::move(entry));
  d.Audit.truncate(kAuditCap);
}

namespace {

// The change that records an entry; timed again under the lock, so that the list stays ordered
// by time.
auto recordChange(AuditEntry& entry) {
  return [&entry](Draft& draft) {
    entry.Time = nowUnix();
    addAudit(draft.write(), std::move(entry));
  };
}

}  // namespace

Error appendAudit(Store& store, std::string_view actor, std::string_view action,
                  std::string_view details, std::string_view ip) {
  AuditEntry entry = auditEntry(actor, action, details, ip);
  return store.apply(recordChange(entry));
}

void appendWithinBudget(Store& store, const BudgetDecision& decision, const BudgetedEntry& entry,
                        const BudgetSummary& summary, Store::Saved saved) {
  if (decision.What == BudgetDecision::Kind::Nothing) return saved({});
  AuditEntry recorded = auditEntry(entry.Actor, entry.Action, entry.Details, entry.IP);
  if (decision.What == BudgetDecision::Kind::Summary) {
    std::string details = "Nicht einzeln protokolliert: " + std::to_string(decision.Counted) + " ";
    details += decision.Counted == 1 ? summary.One : summary.Many;
    recorded = auditEntry(summary.Actor, entry.Action, details, "");
  }
  store.apply(recordChange(recorded), Paced{}, std::move(saved));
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
