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

Error appendAudit(Store& store, std::string_view actor, std::string_view action,
                  std::string_view details, std::string_view ip, Saving saving) {
  AuditEntry entry = auditEntry(actor, action, details, ip);
  const auto change = [&entry](Draft& draft) {
    // Timed again under the lock, so that the list stays ordered by time.
    entry.Time = nowUnix();
    addAudit(draft.write(), std::move(entry));
  };
  return store.apply(change, saving);
}

Error appendWithinBudget(Store& store, const BudgetDecision& decision, const BudgetedEntry& entry,
                         const BudgetSummary& summary) {
  if (decision.What == BudgetDecision::Kind::Nothing) return {};
  if (decision.What == BudgetDecision::Kind::Entry) {
    return appendAudit(store, entry.Actor, entry.Action, entry.Details, entry.IP, Saving::Paced);
  }
  std::string details = "Nicht einzeln protokolliert: " + std::to_string(decision.Counted) + " ";
  details += decision.Counted == 1 ? summary.One : summary.Many;
  return appendAudit(store, summary.Actor, entry.Action, details, "", Saving::Paced);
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
