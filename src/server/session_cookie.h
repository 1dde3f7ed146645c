// The session cookie on requests and responses, carrying the token of auth/session.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "server/http.h"

// The cookie's name and key: made by main before serving, only read afterwards.
struct SessionCookieSettings {
  std::string Name = "session";  // COOKIE_NAME
  std::string Key;               // APP_SECRET's bytes, else random ones
};

// Whether name is a valid cookie name (an HTTP token).
bool isValidCookieName(std::string_view name);

// Adds "Set-Cookie: <name>=<token>; Path=/; HttpOnly; SameSite=Lax", expiring kSessionSeconds
// from now.
void setSession(const SessionCookieSettings& cookie, Response& res, std::string_view userName);
// Adds a cookie that removes the session cookie.
void clearSession(const SessionCookieSettings& cookie, Response& res);

// The value of the request's first cookie of that name, the one getSession judges; nullopt when
// none.
std::optional<std::string> sessionCookieValue(const SessionCookieSettings& cookie,
                                              const Request& req);

// The session of the first cookie of that name when its token is valid at now; nullopt
// otherwise. Judges the cookie alone: whether its account still exists is the caller's check.
std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req,
                                  std::int64_t now);
std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req);
