// The login page and logout.
#pragma once

#include <string_view>

#include "auth/login_limiter.h"
#include "server/http.h"
#include "store/users.h"

// The answer to an attempt that the limiter refused, at the login and at the own password.
inline constexpr std::string_view kMsgTooManyAttempts =
    "Zu viele Anmeldeversuche – bitte später erneut";

// The outcome of the first-start check, shown on the login page. Set by main before serving
// begins and only read afterwards.
extern SetupInfo setupInfo;

// The details of the entry of an attempt that the limiter refused, at the login and at the own
// password.
inline constexpr std::string_view kDetailsRefused = "Gesperrt";

// The limiter of password guessing, which logins and own password changes share.
LoginLimiter& loginLimiter();

// POST: the login, held back by the limiter (auth/login_limiter.h); the entries of failed and
// refused logins keep to the audit budget (store/audit_budget.h) and are saved paced
// (store/save_pacer.h).
Response handleLogin(Request& req);
// Starts the limiter and every audit budget afresh, as a restart does.
void forgetLoginFailures();
// Ends the session in the browser; its entry keeps to a budget (store/audit_unchanged.h).
Response handleLogout(Request& req);
