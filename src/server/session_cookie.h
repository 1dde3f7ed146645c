// The session cookie, carrying the token of auth/session.h, and the device cookie a login sets
// beside it, which makes the client "known" for that account to the login limiter. The device
// cookie is named after the session cookie with "_device" appended and signed with its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "server/http.h"
#include "text/time_format.h"

// The cookie's name and key: made by main before serving, only read afterwards.
struct SessionCookieSettings {
  std::string Name = "session";  // COOKIE_NAME
  std::string Key;               // APP_SECRET's bytes, else random ones
};

// Adds "Set-Cookie: <name>=<token>; Path=/; HttpOnly; SameSite=Lax", expiring kSessionSeconds
// from now.
void setSession(const SessionCookieSettings& cookie, Response& res, std::string_view userName);
// Adds a cookie that removes the session cookie.
void clearSession(const SessionCookieSettings& cookie, Response& res);

// The session of the first cookie of that name when its token is valid at now; nullopt
// otherwise. Judges the cookie alone: whether its account still exists is the caller's check.
std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req,
                                  std::int64_t now = nowUnix());

// The device id of the request's first device cookie when its token is valid at now and names
// userName; "" otherwise.
std::string knownDevice(const SessionCookieSettings& cookie, const Request& req,
                        std::string_view userName, std::int64_t now);

// Adds "Set-Cookie: <name>_device=<token>; Path=/login; Max-Age=<kDeviceSeconds>; HttpOnly;
// SameSite=Lax" naming userName, for the device id known (as knownDevice found it), or for a new
// random one when known is empty. Adds nothing when the random source fails.
void setDevice(const SessionCookieSettings& cookie, Response& res, std::string_view userName,
               std::string_view known);
