#include "auth/session.h"

#include <algorithm>
#include <limits>

#include "auth/crypto.h"
#include "text/decimal.h"

namespace {

std::string deviceKey(std::string_view key) { return hmacSHA256(key, "device token"); }

std::string sign(std::string_view key, std::string_view data) {
  return base64Encode(hmacSHA256(key, data));
}

std::string signedToken(std::string_view key, std::string_view payload) {
  return base64Encode(payload) + "." + sign(key, payload);
}

// A correctly signed token's payload head "|" expiry rest, where rest is empty or begins with the
// next "|"; nullopt also when the expiry is before now.
struct Fields {
  std::string Head;
  std::int64_t Expiry = 0;
  std::string Rest;
};

std::optional<Fields> unexpiredFields(std::string_view key, std::string_view token,
                                      std::int64_t now) {
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> payload = base64Decode(token.substr(0, dot));
  if (!payload || !constantTimeEqual(sign(key, *payload), token.substr(dot + 1))) {
    return std::nullopt;
  }
  const std::string_view text(*payload);
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::size_t end = std::min(text.find('|', bar + 1), text.size());
  Fields fields{std::string(text.substr(0, bar)), parseInt64(text.substr(bar + 1, end - bar - 1)),
                std::string(text.substr(end))};
  if (fields.Expiry < now) return std::nullopt;
  return fields;
}

}  // namespace

std::string encodeSession(std::string_view key, std::string_view userName, std::int64_t now) {
  return signedToken(key, std::string(userName) + "|" + std::to_string(now + kSessionSeconds));
}

std::optional<Session> decodeSession(std::string_view key, std::string_view token,
                                     std::int64_t now) {
  std::optional<Fields> fields = unexpiredFields(key, token, now);
  if (!fields || !fields->Rest.empty()) return std::nullopt;
  // The earliest expiries give the earliest time, not an overflow.
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min() + kSessionSeconds;
  return Session{std::move(fields->Head), std::max(fields->Expiry, kEarliest) - kSessionSeconds};
}

std::string encodeDevice(std::string_view key, std::string_view id, std::string_view userName,
                         std::int64_t now) {
  return signedToken(deviceKey(key), std::string(id) + "|" + std::to_string(now + kDeviceSeconds) +
                                         "|" + std::string(userName));
}

std::optional<DeviceToken> decodeDevice(std::string_view key, std::string_view token,
                                        std::int64_t now) {
  std::optional<Fields> fields = unexpiredFields(deviceKey(key), token, now);
  if (!fields || fields->Rest.empty()) return std::nullopt;
  return DeviceToken{std::move(fields->Head), fields->Rest.substr(1)};
}
