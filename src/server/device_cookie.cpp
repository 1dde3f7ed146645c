/*
 * Carries a device id from one login to the next in a cookie whose token names a user. knownDevice
 * yields the id only for that user, and setDevice takes it back to issue a fresh token for the
 * same id. An empty session cookie name turns both off.
 */
#include "server/device_cookie.h"

#include "auth/crypto.h"
#include "auth/device_token.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "text/time_format.h"

std::string deviceCookieName() { return sessionCookie.Name + "_device"; }

std::string knownDevice(const Request& req, std::string_view userName, std::int64_t now) {
  if (sessionCookie.Name.empty()) return "";
  const std::optional<std::string> value = cookieValue(req, deviceCookieName());
  if (!value) return "";
  std::optional<DeviceToken> device = decodeDevice(sessionCookie.Key, *value, now);
  // A valid token naming another account counts as no device, so a shared browser is known only to
  // the user its cookie names.
  if (!device || device->Username != userName) return "";
  return std::move(device->ID);
}

void setDevice(Response& res, std::string_view userName, std::string_view known) {
  if (sessionCookie.Name.empty()) return;
  std::string id(known);
  if (id.empty()) {
    Result<std::string> random = randomBytes(16);
    // Without a device cookie the client is merely unknown next time; the login stands.
    if (!random.ok()) return;
    id = base64Encode(random.value());
  }
  res.Headers.push_back(
      {"Set-Cookie", deviceCookieName() + "=" +
                         encodeDevice(sessionCookie.Key, id, userName, nowUnix()) +
                         "; Path=/login; Max-Age=" + std::to_string(kDeviceSeconds) +
                         "; HttpOnly; SameSite=Lax"});
}
