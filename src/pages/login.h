// The login page and logout, and the login limiter's door for handlers that answer later.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "auth/login_limiter.h"
#include "server/http.h"

struct App;

// The answer to an attempt that the limiter refused, and its audit entry's details, at the login
// and at the own password.
inline constexpr std::string_view kMsgTooManyAttempts =
    "Zu viele Anmeldeversuche – bitte später erneut";
inline constexpr std::string_view kDetailsRefused = "Gesperrt";

// GET: the form, with the first-start check's outcome. POST: the login, held back by the limiter
// holding no thread. The entries of failed and refused logins keep to their audit budget and are
// saved paced; such a login is answered once its entry is saved.
void handleLogin(App& app, Request& req, Reply reply);
// Ends the session in the browser; its entry keeps to a budget (store/audit_budget.h).
void handleLogout(App& app, Request& req, Reply reply);

// LoginLimiter::admit on attempt at now, with then called on the verdict: at once, or, when the
// attempt waits, on a thread of the kind that handed over reply's request (Reply::resume), never
// on the thread that told an outcome ahead of it. reply must outlive that call.
void whenAdmitted(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now,
                  const Reply& reply, const std::function<void(LoginVerdict&)>& then);
