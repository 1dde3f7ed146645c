#include "auth/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/crypto.h"

namespace {

constexpr std::string_view kKey = "test-secret-key";
constexpr std::int64_t kNow = 1700000000;

std::string nameOf(std::string_view token, std::int64_t now = kNow, std::string_view key = kKey) {
  const std::optional<DeviceToken> d = decodeDevice(key, token, now);
  return d ? d->ID + " for " + d->Username : "invalid";
}

}  // namespace

TEST(DeviceToken, NamesItsDeviceAndAccountUntilItExpires) {
  const std::string token = encodeDevice(kKey, "id1", "anna", kNow);
  std::string tampered = token;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  const std::string otherName = signedToken(kKey, "id1|9999999999|anna");
  const struct {
    const char* What;
    std::string Token;
    std::int64_t Now;
    std::string_view Key;
    std::string Expected;
  } cases[] = {
      {"fresh", token, kNow, kKey, "id1 for anna"},
      {"on its last second", token, kNow + kDeviceSeconds, kKey, "id1 for anna"},
      {"a second later", token, kNow + kDeviceSeconds + 1, kKey, "invalid"},
      {"another key", token, kNow, "other key", "invalid"},
      {"signature changed", tampered, kNow, kKey, "invalid"},
      {"a name holding bars", encodeDevice(kKey, "id2", "a|b|c", kNow), kNow, kKey,
       "id2 for a|b|c"},
      {"signed like a session token", otherName, kNow, kKey, "invalid"},
      {"a session token", encodeSession(kKey, "anna", kNow), kNow, kKey, "invalid"},
      {"no dot", "abc", kNow, kKey, "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(nameOf(c.Token, c.Now, c.Key), c.Expected) << c.What;
  // Nor is a device token ever a session.
  EXPECT_FALSE(decodeSession(kKey, token, kNow));
  EXPECT_FALSE(decodeSession(kKey, encodeDevice(kKey, "x", "anna", kNow), kNow));
}
