#include "store/audit_unchanged.h"

#include <memory>

#include "store/audit.h"
#include "store/audit_budget.h"
#include "store/audit_member_budgets.h"
#include "store/store.h"
#include "text/time_format.h"

namespace {

MemberBudgets memberBudgets;
AuditBudget anonymousLogoutBudget;

}  // namespace

Error auditUnchanged(std::string_view member, std::string_view action, std::string_view details,
                     std::string_view ip) {
  // Budgets count in the steady clock's seconds: a change of the wall clock does not move them.
  const std::int64_t now = steadySeconds();
  const std::shared_ptr<const DB> state = programStore().snapshot();
  const BudgetDecision decision = memberBudgets.admit(member, now, state->Users);
  return appendWithinBudget(decision, {member, action, details, ip},
                            {member, "Aktion ohne Änderung", "Aktionen ohne Änderung"});
}

Error auditAnonymousLogout(std::string_view ip) {
  return appendWithinBudget(anonymousLogoutBudget.admit(steadySeconds()),
                            {"", kActionLogout, "", ip},
                            {"", "Abmeldung ohne Sitzung", "Abmeldungen ohne Sitzung"});
}

void forgetUnchangedBudgets() {
  memberBudgets.clear();
  anonymousLogoutBudget.clear();
}
