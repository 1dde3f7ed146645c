// The login page and logout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/login_throttle.h"
#include "server/http.h"
#include "store/users.h"

// The answer to an attempt that the throttle refused, at the login and at the own password.
inline constexpr std::string_view kMsgTooManyAttempts =
    "Zu viele Anmeldeversuche – bitte später erneut";

// The outcome of the first-start check, shown on the login page. Set by main before serving
// begins and only read afterwards.
extern SetupInfo setupInfo;

// The throttle of password guessing, which logins and own password changes share.
LoginThrottle& loginThrottle();
// "Gesperrt: 37 Versuche": the details of an entry that stands for that many refused attempts.
std::string refusalDetails(std::uint32_t refusals);

// POST: the login, held back by the throttle (auth/login_throttle.h); the entries of failed and
// refused logins keep to the audit budget (store/audit_budget.h) and are saved paced
// (store/save_pacer.h).
Response handleLogin(Request& req);
// Starts the throttle and every audit budget afresh, as a restart does.
void forgetLoginFailures();
// Ends the session in the browser; its entry keeps to a budget (store/audit_unchanged.h).
Response handleLogout(Request& req);
