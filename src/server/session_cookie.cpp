#include "server/session_cookie.h"

#include "server/form.h"
#include "text/time_format.h"

SessionCookieSettings sessionCookie;

namespace {

void addCookie(Response& res, std::string value) {
  res.Headers.push_back({"Set-Cookie", sessionCookie.Name + "=" + std::move(value)});
}

}  // namespace

bool isValidCookieName(std::string_view name) { return isHTTPToken(name); }

void setSession(Response& res, std::string_view userName) {
  addCookie(res, encodeSession(sessionCookie.Key, userName, nowUnix()) +
                     "; Path=/; HttpOnly; SameSite=Lax");
}

void clearSession(Response& res) {
  addCookie(res, "; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

std::optional<std::string> sessionCookieValue(const Request& req) {
  if (sessionCookie.Name.empty()) return std::nullopt;
  return cookieValue(req, sessionCookie.Name);
}

std::optional<Session> getSession(const Request& req, std::int64_t now) {
  const std::optional<std::string> value = sessionCookieValue(req);
  if (!value) return std::nullopt;
  return decodeSession(sessionCookie.Key, *value, now);
}

std::optional<Session> getSession(const Request& req) { return getSession(req, nowUnix()); }
