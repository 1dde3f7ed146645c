#include "server/session_cookie.h"

#include "server/form.h"
#include "text/time_format.h"

namespace {

void addCookie(const SessionCookieSettings& cookie, Response& res, std::string value) {
  res.Headers.push_back({"Set-Cookie", cookie.Name + "=" + std::move(value)});
}

}  // namespace

bool isValidCookieName(std::string_view name) { return isHTTPToken(name); }

void setSession(const SessionCookieSettings& cookie, Response& res, std::string_view userName) {
  addCookie(cookie, res,
            encodeSession(cookie.Key, userName, nowUnix()) + "; Path=/; HttpOnly; SameSite=Lax");
}

void clearSession(const SessionCookieSettings& cookie, Response& res) {
  addCookie(cookie, res, "; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

std::optional<std::string> sessionCookieValue(const SessionCookieSettings& cookie,
                                              const Request& req) {
  if (cookie.Name.empty()) return std::nullopt;
  return cookieValue(req, cookie.Name);
}

std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req,
                                  std::int64_t now) {
  const std::optional<std::string> value = sessionCookieValue(cookie, req);
  if (!value) return std::nullopt;
  return decodeSession(cookie.Key, *value, now);
}

std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req) {
  return getSession(cookie, req, nowUnix());
}
