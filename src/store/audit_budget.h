// Keeps the audit entries that a source can cause at will (logins that prove no account, logouts
// without a session, a member's requests that change nothing) to a budget per source, so that no
// flood of them, from any number of addresses, pushes the team's entries out of the log; their
// saves are paced, so that a flood does not rewrite the data file at its pace either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "mutex.h"
#include "store/records.h"
#include "store/store.h"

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

// One source's budget. Thread-safe; the caller passes the clock's seconds.
class AuditBudget {
 public:
  // Its own entry while the budget lasts, else a summary when none was written in the last
  // kSummarySeconds, else nothing (the attempt is counted in the next summary).
  BudgetDecision admit(std::int64_t now) EXCLUDES(mu_);

 private:
  Mutex mu_;
  // The times of the last kAuditBudget entries, a ring; 0: none yet.
  std::array<std::int64_t, kAuditBudget> entries_ GUARDED_BY(mu_){};
  std::size_t oldest_ GUARDED_BY(mu_) = 0;
  std::int64_t lastSummary_ GUARDED_BY(mu_) = 0;
  std::uint64_t leftOut_ GUARDED_BY(mu_) = 0;
};

// One budget per member. Thread-safe; the caller passes the clock's seconds and the accounts.
class MemberBudgets {
 public:
  // The decision of member's budget. A member without a budget gets a fresh one; when there are
  // then as many budgets as accounts in users, those of names that no account has any more are
  // dropped first, so the map holds at most one more budget than there are accounts. An account
  // made afresh under a deleted one's name may take over its budget.
  BudgetDecision admit(std::string_view member, std::int64_t now, const List<User>& users)
      EXCLUDES(mu_);
  std::size_t size() EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::map<std::string, AuditBudget, std::less<>> budgets_ GUARDED_BY(mu_);
};

// An entry that its sender can cause again at will.
struct BudgetedEntry {
  std::string_view Actor;
  std::string_view Action;
  std::string_view Details;
  std::string_view IP;
};
// How the summary of the entries a budget left out reads: "Nicht einzeln protokolliert: <n>
// <One or Many>", under Actor, with the entry's action and no address.
struct BudgetSummary {
  std::string_view Actor;
  std::string_view One;
  std::string_view Many;
};

// Records entry as decision says: on its own, as the summary, or not at all, before it returns.
// saved gets the outcome of a paced save that holds it once that has ended (Store::applyPaced), or
// ok at once when it wrote nothing.
void appendWithinBudget(Store& store, const BudgetDecision& decision, const BudgetedEntry& entry,
                        const BudgetSummary& summary, Store::Saved saved);

// The entry of member's request that changed nothing (a refused report, confirmation or reason,
// a wrong old password, a logout), within her budget of budgets, summed up as "Aktion(en) ohne
// Änderung" under her name; saved as appendWithinBudget saves.
void auditUnchanged(Store& store, MemberBudgets& budgets, std::string_view member,
                    std::string_view action, std::string_view details, std::string_view ip,
                    Store::Saved saved);

// The entry of a logout without a valid session (no actor), within the budget of all of them,
// summed up as "Abmeldung(en) ohne Sitzung" with no actor; saved as appendWithinBudget saves.
void auditAnonymousLogout(Store& store, AuditBudget& budget, std::string_view ip,
                          Store::Saved saved);
