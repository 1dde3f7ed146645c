#include "store/audit_member_budgets.h"

#include <set>

BudgetDecision MemberBudgets::admit(std::string_view member, std::int64_t now,
                                    const List<User>& users) {
  MutexLock lock(mu_);
  auto it = budgets_.find(member);
  if (it == budgets_.end()) {
    if (budgets_.size() >= users.size()) dropDeletedAccounts(users);
    it = budgets_.try_emplace(std::string(member)).first;
  }
  return it->second.admit(now);
}

void MemberBudgets::dropDeletedAccounts(const List<User>& users) {
  std::set<std::string_view> names;
  for (const User& user : users) names.insert(user.Username);
  std::erase_if(budgets_, [&names](const auto& budget) { return !names.contains(budget.first); });
}

std::size_t MemberBudgets::size() {
  MutexLock lock(mu_);
  return budgets_.size();
}
