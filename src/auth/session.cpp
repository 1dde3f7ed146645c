/*
 * Signs payloads and reads them back, and builds session tokens on that pair. A payload is decoded
 * first, then its signature is recomputed and compared, and only then are its fields parsed.
 */
#include "auth/session.h"

#include <limits>

#include "auth/crypto.h"
#include "text/decimal.h"

std::string sign(std::string_view key, std::string_view data) {
  return base64Encode(hmacSHA256(key, data));
}

std::string signedToken(std::string_view key, std::string_view payload) {
  return base64Encode(payload) + "." + sign(key, payload);
}

std::optional<std::string> signedPayload(std::string_view key, std::string_view token) {
  const std::size_t dot = token.find('.');
  // Base64 has no dot, so the first one ends the payload.
  if (dot == std::string_view::npos) return std::nullopt;
  std::optional<std::string> payload = base64Decode(token.substr(0, dot));
  if (!payload || !constantTimeEqual(sign(key, *payload), token.substr(dot + 1))) {
    return std::nullopt;
  }
  return payload;
}

std::string encodeSession(std::string_view key, std::string_view userName, std::int64_t now) {
  return signedToken(key, std::string(userName) + "|" + std::to_string(now + kSessionSeconds));
}

std::optional<Session> decodeSession(std::string_view key, std::string_view token,
                                     std::int64_t now) {
  const std::optional<std::string> payload = signedPayload(key, token);
  if (!payload) return std::nullopt;
  const std::size_t bar = payload->find('|');
  // Exactly one bar: "a|b|500" is refused even when correctly signed, since a name may not hold
  // one.
  if (bar == std::string::npos || payload->find('|', bar + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::int64_t expiry = parseInt64(std::string_view(*payload).substr(bar + 1));
  if (expiry < now) return std::nullopt;
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  // An expiry of 90000 gives 3600. Near the smallest integer the subtraction would overflow, which
  // is undefined for signed values, so the result is clamped there.
  const std::int64_t issuedAt =
      expiry >= kEarliest + kSessionSeconds ? expiry - kSessionSeconds : kEarliest;
  return Session{payload->substr(0, bar), issuedAt};
}
