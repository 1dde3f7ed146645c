// The device cookie: set by a successful login beside the session cookie, it makes the client
// "known" for that account to the login limiter (auth/login_limiter.h). Its name is the session
// cookie's with "_device" appended, its key the session cookie's (server/session_cookie.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http.h"
#include "server/session_cookie.h"

std::string deviceCookieName(const SessionCookieSettings& cookie);

// The device id of the request's first device cookie when its token is valid at now and names
// userName; "" otherwise.
std::string knownDevice(const SessionCookieSettings& cookie, const Request& req,
                        std::string_view userName, std::int64_t now);

// Adds "Set-Cookie: <name>_device=<token>; Path=/login; Max-Age=<kDeviceSeconds>; HttpOnly;
// SameSite=Lax" naming userName, for the device id known (as knownDevice found it), or for a new
// random one when known is empty. Adds nothing when the random source fails.
void setDevice(const SessionCookieSettings& cookie, Response& res, std::string_view userName,
               std::string_view known);
