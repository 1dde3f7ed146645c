#include "auth/crypto.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(Base64, RoundTripsEveryPaddingLength) {
  const std::string bytes("\x00\xff\x10 ab\xfe", 7);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string piece = bytes.substr(0, n);
    const std::optional<std::string> back = base64Decode(base64Encode(piece));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(*back, piece) << n;
  }
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodingIsStrict) {
  const char* rejected[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm9",       // not a multiple of four
      "Zg==Zg==",  // padding inside
      "Z===",      // too much padding
      "====",      // padding only
      "Zm 9v",     // white space
      " Zm9v",     // leading white space
      "Zm9v\n",    // trailing newline
      "Zm9-",      // URL alphabet
      "Zm9_",      // URL alphabet
      "Zm9*",      // stray character
      "Zm=v",      // padding before data
  };
  for (const char* text : rejected) EXPECT_FALSE(base64Decode(text).has_value()) << text;
  EXPECT_EQ(base64Decode(""), std::string());
  EXPECT_EQ(base64Decode("Zm8="), "fo");
}

TEST(SHA256, KnownDigestFedInPieces) {
  SHA256 sha;
  sha.update("a");
  sha.update("");
  sha.update("bc");
  EXPECT_EQ(base64Encode(sha.finish()), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// RFC 4231, test cases 1 and 2, in turn with a run of other keys: the MAC of one key never
// depends on the keys or messages used before it on the thread.
TEST(HMACSHA256, KnownAnswersWhateverCameBefore) {
  const std::string key1(20, '\x0b');
  const std::string mac1(
      "\xb0\x34\x4c\x61\xd8\xdb\x38\x53\x5c\xa8\xaf\xce\xaf\x0b\xf1\x2b"
      "\x88\x1d\xc2\x00\xc9\x83\x3d\xa7\x26\xe9\x37\x6c\x2e\x32\xcf\xf7",
      32);
  const std::string mac2(
      "\x5b\xdc\xc1\x46\xbf\x60\x75\x4e\x6a\x04\x24\x26\x08\x95\x75\xc7"
      "\x5a\x00\x3f\x08\x9d\x27\x39\x83\x9d\xec\x58\xb9\x64\xec\x38\x43",
      32);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(hmacSHA256(key1, "Hi There"), mac1) << round;
    EXPECT_EQ(hmacSHA256("Jefe", "what do ya want for nothing?"), mac2) << round;
    EXPECT_NE(hmacSHA256("Jeff", "what do ya want for nothing?"), mac2) << round;
    EXPECT_EQ(hmacSHA256(key1, "Hi There"), mac1) << round;
    for (int other = 0; other < 4 * round; ++other) {
      EXPECT_EQ(hmacSHA256("other " + std::to_string(other), "x").size(), 32u);
    }
  }
  // An empty key is a key too (HMAC-SHA-256 of the empty message under the empty key).
  EXPECT_EQ(base64Encode(hmacSHA256("", "")), "thNnmggU2ex3L5XXeMNfxf8Wl8STcVZTxscSFEKSxa0=");
}

TEST(ConstantTimeEqual, ComparesLengthAndBytes) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(RandomBytes, GivesTheLengthAskedAndDiffers) {
  Result<std::string> a = randomBytes(16);
  Result<std::string> b = randomBytes(16);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().size(), 16u);
  EXPECT_NE(a.value(), b.value());
}
