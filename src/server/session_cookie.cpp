#include "server/session_cookie.h"

#include "auth/crypto.h"
#include "server/form.h"
#include "text/time_format.h"

namespace {

void addCookie(Response& res, const std::string& name, std::string value) {
  res.Headers.push_back({"Set-Cookie", name + "=" + std::move(value)});
}

std::string deviceCookieName(const SessionCookieSettings& cookie) {
  return cookie.Name + "_device";
}

}  // namespace

void setSession(const SessionCookieSettings& cookie, Response& res, std::string_view userName) {
  addCookie(res, cookie.Name,
            encodeSession(cookie.Key, userName, nowUnix()) + "; Path=/; HttpOnly; SameSite=Lax");
}

void clearSession(const SessionCookieSettings& cookie, Response& res) {
  addCookie(res, cookie.Name, "; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

std::optional<Session> getSession(const SessionCookieSettings& cookie, const Request& req,
                                  std::int64_t now) {
  const std::optional<std::string> value = cookieValue(req, cookie.Name);
  if (!value) return std::nullopt;
  return decodeSession(cookie.Key, *value, now);
}

std::string knownDevice(const SessionCookieSettings& cookie, const Request& req,
                        std::string_view userName, std::int64_t now) {
  const std::optional<std::string> value = cookieValue(req, deviceCookieName(cookie));
  if (!value) return "";
  std::optional<DeviceToken> device = decodeDevice(cookie.Key, *value, now);
  if (!device || device->Username != userName) return "";
  return std::move(device->ID);
}

void setDevice(const SessionCookieSettings& cookie, Response& res, std::string_view userName,
               std::string_view known) {
  std::string id(known);
  if (id.empty()) {
    Result<std::string> random = randomBytes(16);
    // Without a device cookie the client is merely unknown next time; the login stands.
    if (!random.ok()) return;
    id = base64Encode(random.value());
  }
  addCookie(res, deviceCookieName(cookie),
            encodeDevice(cookie.Key, id, userName, nowUnix()) + "; Path=/login; Max-Age=" +
                std::to_string(kDeviceSeconds) + "; HttpOnly; SameSite=Lax");
}
