// The audit entries of requests that change nothing, which their senders can repeat at will: each
// source (every member, and all logouts without a session together) keeps to an audit budget of
// its own, apart from the failed logins' one, and their saves are paced, so that no flood pushes
// the team's entries out of the log or rewrites the data file at its pace.
#pragma once

#include <string_view>

#include "error.h"

// The entry of member's request that changed nothing (a refused report, confirmation or reason,
// a wrong old password, a logout), within her budget; once it is spent, a summary "Nicht einzeln
// protokolliert: <n> Aktionen ohne Änderung" under her name. Returns once a paced save that holds
// what it wrote has ended, with that save's error; at once and ok when it wrote nothing.
Error auditUnchanged(std::string_view member, std::string_view action, std::string_view details,
                     std::string_view ip);

// The entry of a logout without a valid session (no actor), within the budget of all of them;
// their summary reads "Nicht einzeln protokolliert: <n> Abmeldungen ohne Sitzung", with no actor.
// Saved as auditUnchanged saves.
Error auditAnonymousLogout(std::string_view ip);

// Starts every budget afresh, as a restart does.
void forgetUnchangedBudgets();
