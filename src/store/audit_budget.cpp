#include "store/audit_budget.h"

#include <memory>
#include <set>
#include <utility>

#include "store/audit.h"
#include "text/time_format.h"

BudgetDecision AuditBudget::admit(std::int64_t now) {
  MutexLock lock(mu_);
  std::int64_t& oldest = entries_[oldest_];
  if (oldest == 0 || now - oldest >= kAuditBudgetSeconds) {
    oldest = now;
    oldest_ = (oldest_ + 1) % kAuditBudget;
    return {BudgetDecision::Kind::Entry, 0};
  }
  ++leftOut_;
  if (lastSummary_ != 0 && now - lastSummary_ < kSummarySeconds) return {};
  lastSummary_ = now;
  const std::uint64_t counted = leftOut_;
  leftOut_ = 0;
  return {BudgetDecision::Kind::Summary, counted};
}

BudgetDecision MemberBudgets::admit(std::string_view member, std::int64_t now,
                                    const List<User>& users) {
  MutexLock lock(mu_);
  auto it = budgets_.find(member);
  if (it == budgets_.end()) {
    if (budgets_.size() >= users.size()) {
      std::set<std::string_view> names;
      for (const User& user : users) names.insert(user.Username);
      std::erase_if(budgets_,
                    [&names](const auto& budget) { return !names.contains(budget.first); });
    }
    it = budgets_.try_emplace(std::string(member)).first;
  }
  return it->second.admit(now);
}

std::size_t MemberBudgets::size() {
  MutexLock lock(mu_);
  return budgets_.size();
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
  store.applyPaced([&recorded](Draft& draft) { addAudit(draft.write(), std::move(recorded)); },
                   std::move(saved));
}

void auditUnchanged(Store& store, MemberBudgets& budgets, std::string_view member,
                    std::string_view action, std::string_view details, std::string_view ip,
                    Store::Saved saved) {
  // Budgets count in the steady clock's seconds: a change of the wall clock does not move them.
  const std::int64_t now = steadySeconds();
  const std::shared_ptr<const DB> state = store.snapshot();
  const BudgetDecision decision = budgets.admit(member, now, state->Users);
  appendWithinBudget(store, decision, {member, action, details, ip},
                     {member, "Aktion ohne Änderung", "Aktionen ohne Änderung"}, std::move(saved));
}

void auditAnonymousLogout(Store& store, AuditBudget& budget, std::string_view ip,
                          Store::Saved saved) {
  appendWithinBudget(store, budget.admit(steadySeconds()), {"", kActionLogout, "", ip},
                     {"", "Abmeldung ohne Sitzung", "Abmeldungen ohne Sitzung"}, std::move(saved));
}
