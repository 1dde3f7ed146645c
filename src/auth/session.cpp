#include "auth/session.h"

#include "auth/crypto.h"
#include "config.h"
#include "server/form.h"
#include "text/decimal.h"
#include "text/time_format.h"

namespace {

void addCookie(Response& res, std::string value) {
  res.Headers.push_back({"Set-Cookie", cookieName + "=" + std::move(value)});
}

}  // namespace

std::string sign(std::string_view data) { return base64Encode(hmacSha256(secretKey, data)); }

bool isValidCookieName(std::string_view name) { return isHTTPToken(name); }

void setSession(Response& res, std::string_view userName) {
  const std::string payload =
      std::string(userName) + "|" + std::to_string(nowUnix() + kSessionSeconds);
  addCookie(res, base64Encode(payload) + "." + sign(payload) + "; Path=/; HttpOnly; SameSite=Lax");
}

void clearSession(Response& res) {
  addCookie(res, "; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

std::optional<std::string> getSession(const Request& req, std::int64_t now) {
  if (cookieName.empty()) return std::nullopt;
  const std::optional<std::string> value = cookieValue(req, cookieName);
  if (!value) return std::nullopt;
  const std::size_t dot = value->find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::optional<std::string> payload = base64Decode(std::string_view(*value).substr(0, dot));
  if (!payload) return std::nullopt;
  if (!constantTimeEqual(sign(*payload), std::string_view(*value).substr(dot + 1))) {
    return std::nullopt;
  }
  const std::size_t bar = payload->find('|');
  if (bar == std::string::npos || payload->find('|', bar + 1) != std::string::npos) {
    return std::nullopt;
  }
  if (parseInt64(std::string_view(*payload).substr(bar + 1)) < now) return std::nullopt;
  return payload->substr(0, bar);
}

std::optional<std::string> getSession(const Request& req) { return getSession(req, nowUnix()); }
