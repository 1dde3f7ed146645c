// The audit entries of requests that change nothing, which their senders can repeat at will: each
// source (every member, and all logouts without a session together) keeps to an audit budget of
// its own, apart from the failed logins' one, and their saves are paced, so that no flood pushes
// the team's entries out of the log or rewrites the data file at its pace.
#pragma once

#include <string_view>

#include "error.h"
#include "store/audit_budget.h"
#include "store/audit_member_budgets.h"

class Store;

// The entry of member's request that changed nothing (a refused report, confirmation or reason,
// a wrong old password, a logout), within her budget of budgets; once it is spent, a summary
// "Nicht einzeln protokolliert: <n> Aktionen ohne Änderung" under her name. Returns once a paced
// save of store that holds what it wrote has ended, with that save's error; at once and ok when it
// wrote nothing.
Error auditUnchanged(Store& store, MemberBudgets& budgets, std::string_view member,
                     std::string_view action, std::string_view details, std::string_view ip);

// The entry of a logout without a valid session (no actor), within budget, the one of all of
// them; their summary reads "Nicht einzeln protokolliert: <n> Abmeldungen ohne Sitzung", with no
// actor. Saved as auditUnchanged saves.
Error auditAnonymousLogout(Store& store, AuditBudget& budget, std::string_view ip);
