/*
 * Builds and reads device tokens on the signing helpers that session tokens use too. Both
 * directions derive the same key first; reading checks the signature before it splits the fields.
 */
#include "auth/device_token.h"

#include "auth/crypto.h"
#include "auth/session.h"
#include "text/decimal.h"

namespace {

// Changing this label voids every device token already issued.
std::string deviceKey(std::string_view key) { return hmacSHA256(key, "device token"); }

}  // namespace

// id must hold no "|": decoding cuts at the first two, so one in it would shift the expiry and the
// name.
std::string encodeDevice(std::string_view key, std::string_view id, std::string_view userName,
                         std::int64_t now) {
  return signedToken(deviceKey(key), std::string(id) + "|" + std::to_string(now + kDeviceSeconds) +
                                         "|" + std::string(userName));
}

std::optional<DeviceToken> decodeDevice(std::string_view key, std::string_view token,
                                        std::int64_t now) {
  const std::optional<std::string> payload = signedPayload(deviceKey(key), token);
  if (!payload) return std::nullopt;
  // The name comes last, so that it may hold "|".
  const std::size_t first = payload->find('|');
  if (first == std::string::npos) return std::nullopt;
  // For example "ab|500|x|y" gives the id "ab", the expiry 500 and the name "x|y".
  const std::size_t second = payload->find('|', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string_view text(*payload);
  if (parseInt64(text.substr(first + 1, second - first - 1)) < now) return std::nullopt;
  return DeviceToken{payload->substr(0, first), payload->substr(second + 1)};
}
