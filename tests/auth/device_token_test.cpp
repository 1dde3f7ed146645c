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

TEST(DeviceToken, IsSignedUnderAKeyDerivedFromTheCookieKey) {
  // python3 -c "import hmac,hashlib,base64; k=hmac.new(b'test-secret-key', b'device token',
  //   hashlib.sha256).digest(); p=b'id1|1715552000|anna'; print(base64.b64encode(p).decode()+'.'
  //   +base64.b64encode(hmac.new(k, p, hashlib.sha256).digest()).decode())"
  EXPECT_EQ(encodeDevice(kKey, "id1", "anna", kNow),
            "aWQxfDE3MTU1NTIwMDB8YW5uYQ==.s3H/PdqZqBnk2Zu0A24Yh8t+ndu7IWiyIrIbdmVnYxk=");
}

TEST(DeviceToken, NamesItsDeviceAndAccountUntilItExpires) {
  const std::string token = encodeDevice(kKey, "id1", "anna", kNow);
  std::string tampered = token;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // A device payload signed under the cookie key itself, as a session is.
  const std::string payload = "id1|9999999999|anna";
  const std::string otherName =
      base64Encode(payload) + "." + base64Encode(hmacSHA256(kKey, payload));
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
