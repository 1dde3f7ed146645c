// The signed tokens of the session and device cookies: Base64(payload) "." Base64(HMAC-SHA-256(key,
// payload)). A session's payload is name "|" expiry; a device's is id "|" expiry "|" name, signed
// under a key derived from the cookie key, so that no session token is ever a valid device token
// or the other way round. Pure: key and clock are passed in; the cookies are the server's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::int64_t kSessionSeconds = 86400;
inline constexpr std::int64_t kDeviceSeconds = std::int64_t{180} * 86400;

struct Session {
  std::string Username;
  std::int64_t IssuedAt = 0;  // the expiry minus kSessionSeconds
};

struct DeviceToken {
  std::string ID;  // random, one per device
  std::string Username;
};

// The token for userName, issued at now, expiring kSessionSeconds later.
std::string encodeSession(std::string_view key, std::string_view userName, std::int64_t now);

// The session of a correctly signed token whose expiry is not before now; nullopt otherwise.
std::optional<Session> decodeSession(std::string_view key, std::string_view token,
                                     std::int64_t now);

// The token naming userName for the device id, issued at now, expiring kDeviceSeconds later.
std::string encodeDevice(std::string_view key, std::string_view id, std::string_view userName,
                         std::int64_t now);

// The device of a correctly signed token whose expiry is not before now; nullopt otherwise.
std::optional<DeviceToken> decodeDevice(std::string_view key, std::string_view token,
                                        std::int64_t now);
