// The login page and logout.
#pragma once

#include "server/http.h"
#include "store/users.h"

// The outcome of the first-start check, shown on the login page. Set by main before serving
// begins and only read afterwards.
extern SetupInfo setupInfo;

// POST: the login, held back by the throttle (auth/login_throttle.h); the entries of failed and
// refused logins keep to the audit budget (store/audit_budget.h) and are saved paced
// (store/save_pacer.h).
Response handleLogin(Request& req);
// Starts the throttle and the audit budget afresh, as a restart does.
void forgetLoginFailures();
Response handleLogout(Request& req);
