#include "auth/session.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "auth/crypto.h"

namespace {

constexpr std::string_view kKey = "test-secret-key";
constexpr std::int64_t kNow = 1700000000;

std::string sign(std::string_view key, std::string_view data) {
  return base64Encode(hmacSHA256(key, data));
}

// The signature covers the raw payload, not its Base64 text.
std::string signedToken(const std::string& payload) {
  return base64Encode(payload) + "." + sign(kKey, payload);
}

// The user name of a valid token, for comparing with expectations.
std::optional<std::string> userOf(std::string_view token, std::int64_t now = kNow) {
  const std::optional<Session> session = decodeSession(kKey, token, now);
  if (!session) return std::nullopt;
  return session->Username;
}

}  // namespace

TEST(SessionToken, IsBase64OfThePayloadAndOfItsHmacUnderTheKey) {
  // python3 -c "import hmac,hashlib,base64; print(base64.b64encode(hmac.new(b'test-secret-key',
  //   b'anna|1700000000', hashlib.sha256).digest()).decode())"
  EXPECT_EQ(encodeSession(kKey, "anna", kNow - kSessionSeconds),
            "YW5uYXwxNzAwMDAwMDAw.m+XKaGE/rAy1BjhNFm7KTQNkSjUJx4iBJro2LUx3/+I=");
}

TEST(SessionToken, JudgesTokens) {
  const std::string valid = signedToken("anna|1700000000");
  std::string lastCharChanged = valid;
  // A 32-byte signature ends in one '=' as Base64, so here the padding becomes 'A'.
  lastCharChanged.back() = lastCharChanged.back() == '=' ? 'A' : '=';
  std::string sigCharChanged = valid;
  // The last character before the padding, which still carries signature bits.
  sigCharChanged[valid.size() - 2] = sigCharChanged[valid.size() - 2] == 'A' ? 'B' : 'A';
  // "bob|1700000000" has 14 bytes and so needs one '='; the 15 bytes of the anna payload need none
  // and could not test padding.
  std::string unpadded = base64Encode("bob|1700000000");
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  // All tokens are judged at kNow, 1700000000. An expiry too large for 64 bits still counts as the
  // future and one too far below zero as the past, so overflow must not wrap round to the other
  // sign.
  const struct {
    const char* what;
    std::string token;
    std::optional<std::string> user;
  } cases[] = {
      {"valid at exactly the expiry", valid, "anna"},
      {"expired by one second", signedToken("anna|1699999999"), std::nullopt},
      {"last character of signature changed", lastCharChanged, std::nullopt},
      {"signature character changed", sigCharChanged, std::nullopt},
      {"signature missing", base64Encode("anna|1700000000") + ".", std::nullopt},
      {"no dot", base64Encode("anna|1700000000") + sign(kKey, "anna|1700000000"), std::nullopt},
      {"payload not Base64", "YW5u*." + sign(kKey, "anna|1700000000"), std::nullopt},
      {"payload unpadded", unpadded + "." + sign(kKey, "bob|1700000000"), std::nullopt},
      {"payload padded", signedToken("bob|1700000000"), "bob"},
      {"payload without bar", signedToken("anna1700000000"), std::nullopt},
      {"bar in the name", signedToken("an|na|1700000000"), std::nullopt},
      {"dot in the name", signedToken("a.n.na|1700000000"), "a.n.na"},
      {"empty name", signedToken("|1700000000"), ""},
      {"expiry not a number", signedToken("anna|17000000000x"), std::nullopt},
      {"expiry empty", signedToken("anna|"), std::nullopt},
      {"expiry with plus sign", signedToken("anna|+1700000000"), "anna"},
      {"expiry far beyond the range", signedToken("anna|99999999999999999999999"), "anna"},
      {"expiry at the largest value", signedToken("anna|9223372036854775807"), "anna"},
      {"negative expiry beyond the range", signedToken("anna|-99999999999999999999999"),
       std::nullopt},
      {"made-up signature", base64Encode("anna|1700000000") + ".AAAA", std::nullopt},
      {"signed under another key",
       base64Encode("anna|1700000000") + "." + sign("another-key", "anna|1700000000"),
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(userOf(c.token), c.user) << c.what;
}

TEST(SessionToken, IssuedTokenLastsExactlyOneDayAndKnowsWhenItWasIssued) {
  const std::string token = encodeSession(kKey, "anna", kNow);
  // 1700000000 + 86400 = 1700086400, which also pins kSessionSeconds to one day.
  EXPECT_EQ(token, signedToken("anna|1700086400"));
  const std::optional<Session> session = decodeSession(kKey, token, kNow + kSessionSeconds);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->Username, "anna");
  // The token carries only the expiry, so the issue time is worked out as the expiry less
  // kSessionSeconds.
  EXPECT_EQ(session->IssuedAt, kNow);
  EXPECT_EQ(userOf(token, kNow + kSessionSeconds + 1), std::nullopt);
}

TEST(SessionToken, IssueTimeOfAnExtremeExpiryDoesNotOverflow) {
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  // Passing the smallest value as the current time too keeps the token unexpired. Subtracting a
  // day from that expiry would overflow a signed integer, so the issue time has to stop at the
  // minimum.
  const std::optional<Session> session =
      decodeSession(kKey, signedToken("anna|-9223372036854775808"), kEarliest);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->IssuedAt, kEarliest);
}
