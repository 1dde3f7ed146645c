// The report workflow on a store: reporting, confirming, reasons and deletion. Each operation
// makes its change and its audit entry in one step and calls then once a save holding both has
// ended, before it returns: with what happened, or with the save's error. An outcome that changes
// nothing is audited after the step by auditUnchanged (store/audit_budget.h): then is called as
// its entry is saved, maybe later and on the store's saver. actor is used only before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "error.h"
#include "store/audit_budget.h"

class Store;

// Gets an operation's outcome.
template <class Outcome>
using Then = std::function<void(Result<Outcome>)>;

// Who acts: the session's user name and the address the audit log records.
struct Actor {
  std::string_view User;
  std::string_view IP;
};

enum class ReportOutcome { Added, Duplicate, NoFreeID };
// A new report of name (trimmed, non-empty) with status "Gemeldet" at the front of the list, with
// reason as its first reason unless it is empty; refused when a report of that name under simple
// case folding exists, or when no ID is left. Each outcome is audited.
void addReport(Store& store, MemberBudgets& budgets, const Actor& actor, std::string_view name,
               std::string_view reason, Then<ReportOutcome> then);

enum class ConfirmOutcome { Confirmed, OwnEntry, Unchanged };
// Confirms the first report with that ID: refused (and audited) for its reporter, also when it is
// confirmed already; Unchanged, with no audit entry, when there is none or it is confirmed.
void confirmReport(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
                   Then<ConfirmOutcome> then);

// Whether the reason was added, and both outcomes audited: refused when there is no such report,
// it holds more than 50 reasons, or no reason ID is left.
void addReason(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
               std::string_view text, Then<bool> then);

// Whether the reason rsid of the first report with that ID was removed; both outcomes audited.
void deleteReason(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
                  std::int64_t rsid, Then<bool> then);

// Whether the first report with that ID was removed, with its reasons; audited only when it was,
// so it needs no budget.
Result<bool> deleteReport(Store& store, const Actor& actor, std::int64_t id);
