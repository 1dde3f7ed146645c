// The signed session token: Base64(name "|" expiry) "." Base64(HMAC-SHA-256(key, payload)).
// Pure: the key and the clock are passed in; the cookie around it is the server's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::int64_t kSessionSeconds = 86400;

struct Session {
  std::string Username;
  std::int64_t IssuedAt = 0;  // the expiry minus kSessionSeconds
};

// Base64 of HMAC-SHA-256 of data under key.
std::string sign(std::string_view key, std::string_view data);

// Base64(payload) "." sign(key, payload), and back: the payload when the signature holds.
std::string signedToken(std::string_view key, std::string_view payload);
std::optional<std::string> signedPayload(std::string_view key, std::string_view token);

// The token for userName, issued at now, expiring kSessionSeconds later.
std::string encodeSession(std::string_view key, std::string_view userName, std::int64_t now);

// The session of a correctly signed token whose expiry is not before now; nullopt otherwise.
std::optional<Session> decodeSession(std::string_view key, std::string_view token,
                                     std::int64_t now);
