#include "store/audit_budget.h"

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
