// The audit entries of requests that change nothing, which their senders can repeat at will: each
// source (every member, and all logouts without a session together) keeps to an audit budget of
// its own, apart from the failed logins' one, and their saves are paced, so that no flood pushes
// the team's entries out of the log or rewrites the data file at its pace.
#pragma once

#include <string_view>

#include "store/audit_budget.h"
#include "store/audit_member_budgets.h"
#include "store/store.h"

// The entry of member's request that changed nothing (a refused report, confirmation or reason,
// a wrong old password, a logout), within her budget of budgets; once it is spent, a summary
// "Nicht einzeln protokolliert: <n> Aktionen ohne Änderung" under her name. Written before it
// returns; saved gets the outcome of a paced save of store that holds it once that has ended, or
// ok at once when it wrote nothing (appendWithinBudget).
void auditUnchanged(Store& store, MemberBudgets& budgets, std::string_view member,
                    std::string_view action, std::string_view details, std::string_view ip,
                    Store::Saved saved);

// The entry of a logout without a valid session (no actor), within budget, the one of all of
// them; their summary reads "Nicht einzeln protokolliert: <n> Abmeldungen ohne Sitzung", with no
// actor. Saved as auditUnchanged saves.
void auditAnonymousLogout(Store& store, AuditBudget& budget, std::string_view ip,
                          Store::Saved saved);
