// The signed device token: Base64(id "|" expiry "|" name) "." Base64(HMAC-SHA-256(device key,
// payload)), the device key derived from the cookie key so that no session token is ever a valid
// device token or the other way round. Pure: key and clock are passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::int64_t kDeviceSeconds = std::int64_t{180} * 86400;

struct DeviceToken {
  std::string ID;  // random, one per device
  std::string Username;
};

// The token naming userName for the device id, issued at now, expiring kDeviceSeconds later.
std::string encodeDevice(std::string_view key, std::string_view id, std::string_view userName,
                         std::int64_t now);

// The device of a correctly signed token whose expiry is not before now; nullopt otherwise.
std::optional<DeviceToken> decodeDevice(std::string_view key, std::string_view token,
                                        std::int64_t now);
