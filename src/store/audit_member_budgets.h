// One audit budget per member, for the entries of her requests that change nothing, so that no
// member's flood of them pushes the others' entries out of the log. Pure but for its lock: the
// caller passes the clock's seconds and the accounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "mutex.h"
#include "store/audit_budget.h"
#include "store/records.h"

// Thread-safe; every call takes its own lock.
class MemberBudgets {
 public:
  // The decision of member's budget (AuditBudget::admit). A member without a budget gets a fresh
  // one; when there are then as many budgets as accounts in users, those of names that no
  // account has any more are dropped first, so the map holds at most one more budget than there
  // are accounts. An account made afresh under a deleted one's name may take over its budget.
  BudgetDecision admit(std::string_view member, std::int64_t now, const List<User>& users)
      EXCLUDES(mu_);
  std::size_t size() EXCLUDES(mu_);

 private:
  void dropDeletedAccounts(const List<User>& users) REQUIRES(mu_);

  Mutex mu_;
  std::map<std::string, AuditBudget, std::less<>> budgets_ GUARDED_BY(mu_);
};
