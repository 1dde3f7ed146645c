// The login page and logout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http.h"

struct App;

// The answer to an attempt that the throttle refused, at the login and at the own password.
inline constexpr std::string_view kMsgTooManyAttempts =
    "Zu viele Anmeldeversuche – bitte später erneut";

// "Gesperrt: 37 Versuche": the details of an entry that stands for that many refused attempts.
std::string refusalDetails(std::uint32_t refusals);

// GET: the form, with the first-start check's outcome. POST: the login, held back by the
// throttle (auth/login_throttle.h); the entries of failed and refused logins keep to the audit
// budget (store/audit_budget.h) and are saved paced (store/save_pacer.h).
Response handleLogin(App& app, Request& req);
// Ends the session in the browser; its entry keeps to a budget (store/audit_unchanged.h).
Response handleLogout(App& app, Request& req);
