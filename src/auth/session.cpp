#include "auth/session.h"

#include <cstdlib>

#include "auth/crypto.h"
#include "config.h"
#include "server/form.h"
#include "text/time_format.h"

namespace {

// RFC 9110 tchar.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A signed decimal integer; anything else counts as 0, a value beyond the range as the nearest
// bound. The form is checked first because strtoll alone would take a leading number out of
// "123abc" or skip white space; its saturation is what is wanted.
std::int64_t parseExpiry(std::string_view text) {
  const std::size_t signLength = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() == signLength) return 0;
  for (const char c : text.substr(signLength)) {
    if (c < '0' || c > '9') return 0;
  }
  return static_cast<std::int64_t>(std::strtoll(std::string(text).c_str(), nullptr, 10));
}

void addCookie(Response& res, std::string value) {
  res.Headers.push_back({"Set-Cookie", cookieName + "=" + std::move(value)});
}

}  // namespace

std::string sign(std::string_view data) { return base64Encode(hmacSha256(secretKey, data)); }

bool isValidCookieName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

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
  if (parseExpiry(std::string_view(*payload).substr(bar + 1)) < now) return std::nullopt;
  return payload->substr(0, bar);
}

std::optional<std::string> getSession(const Request& req) { return getSession(req, nowUnix()); }
