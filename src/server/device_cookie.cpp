#include "server/device_cookie.h"

#include "auth/crypto.h"
#include "auth/session.h"
#include "server/form.h"
#include "text/time_format.h"

std::string deviceCookieName(const SessionCookieSettings& cookie) {
  return cookie.Name + "_device";
}

std::string knownDevice(const SessionCookieSettings& cookie, const Request& req,
                        std::string_view userName, std::int64_t now) {
  if (cookie.Name.empty()) return "";
  const std::optional<std::string> value = cookieValue(req, deviceCookieName(cookie));
  if (!value) return "";
  std::optional<DeviceToken> device = decodeDevice(cookie.Key, *value, now);
  if (!device || device->Username != userName) return "";
  return std::move(device->ID);
}

void setDevice(const SessionCookieSettings& cookie, Response& res, std::string_view userName,
               std::string_view known) {
  if (cookie.Name.empty()) return;
  std::string id(known);
  if (id.empty()) {
    Result<std::string> random = randomBytes(16);
    // Without a device cookie the client is merely unknown next time; the login stands.
    if (!random.ok()) return;
    id = base64Encode(random.value());
  }
  res.Headers.push_back(
      {"Set-Cookie", deviceCookieName(cookie) + "=" +
                         encodeDevice(cookie.Key, id, userName, nowUnix()) +
                         "; Path=/login; Max-Age=" + std::to_string(kDeviceSeconds) +
                         "; HttpOnly; SameSite=Lax"});
}
