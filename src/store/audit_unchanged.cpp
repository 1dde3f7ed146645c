#include "store/audit_unchanged.h"

#include <memory>
#include <utility>

#include "store/audit.h"
#include "store/store.h"
#include "text/time_format.h"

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
