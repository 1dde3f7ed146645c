// The signed session cookie: Base64(name "|" expiry) "." Base64(HMAC-SHA-256(secretKey, payload)).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"

inline constexpr std::int64_t kSessionSeconds = 86400;

// Base64 of HMAC-SHA-256 of data under secretKey.
std::string sign(std::string_view data);

// Whether name is a valid cookie name (an HTTP token).
bool isValidCookieName(std::string_view name);

// Adds "Set-Cookie: <cookieName>=<value>; Path=/; HttpOnly; SameSite=Lax", expiring after
// kSessionSeconds from now.
void setSession(Response& res, std::string_view userName);
// Adds a cookie that removes the session cookie.
void clearSession(Response& res);

// The user name of a correctly signed cookie whose expiry is not before now; nullopt otherwise.
std::optional<std::string> getSession(const Request& req, std::int64_t now);
std::optional<std::string> getSession(const Request& req);
