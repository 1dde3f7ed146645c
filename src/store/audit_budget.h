// Keeps the audit entries that one source can cause at will (logins that prove no account,
// logouts without a session, a member's requests that change nothing) to a budget, so that no
// flood of them, from any number of addresses, pushes the team's entries out of the log. One per
// source. Pure but for its lock: the caller passes the clock's seconds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mutex.h"

// At most kAuditBudget entries in any kAuditBudgetSeconds; past it, one summary entry in
// kSummarySeconds counts the attempts left out.
inline constexpr std::size_t kAuditBudget = 100;
inline constexpr std::int64_t kAuditBudgetSeconds = 600;
inline constexpr std::int64_t kSummarySeconds = 60;

struct BudgetDecision {
  enum class Kind { Entry, Summary, Nothing };
  Kind What = Kind::Nothing;
  // For a summary: the attempts it counts, those left out since the last one and this one.
  std::uint64_t Counted = 0;
};

// Thread-safe; every call takes its own lock.
class AuditBudget {
 public:
  // What to write for one attempt: its own entry while the budget lasts, else a summary when none
  // was written in the last kSummarySeconds, else nothing (it is counted in the next summary).
  BudgetDecision admit(std::int64_t now) EXCLUDES(mu_);

 private:
  Mutex mu_;
  // The times of the last kAuditBudget entries, a ring; 0: none yet.
  std::array<std::int64_t, kAuditBudget> entries_ GUARDED_BY(mu_){};
  std::size_t oldest_ GUARDED_BY(mu_) = 0;
  std::int64_t lastSummary_ GUARDED_BY(mu_) = 0;
  std::uint64_t leftOut_ GUARDED_BY(mu_) = 0;
};
