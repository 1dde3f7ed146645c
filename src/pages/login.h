// The login page and logout.
#pragma once

#include <string_view>

#include "server/http.h"

struct App;

// The answer to an attempt that the limiter refused, at the login and at the own password.
inline constexpr std::string_view kMsgTooManyAttempts =
    "Zu viele Anmeldeversuche – bitte später erneut";

// The details of the entry of an attempt that the limiter refused, at the login and at the own
// password.
inline constexpr std::string_view kDetailsRefused = "Gesperrt";

// GET: the form, with the first-start check's outcome. POST: the login, held back by the limiter
// (auth/login_limiter.h): an attempt waits for the outcomes of those ahead holding no thread. The
// entries of failed and refused logins keep to the audit budget (store/audit_budget.h) and are
// saved paced (store/save_pacer.h); such a login is answered once its entry is saved.
void handleLogin(App& app, Request& req, Reply reply);
// Ends the session in the browser; its entry keeps to a budget (store/audit_budget.h).
void handleLogout(App& app, Request& req, Reply reply);
