/*
 * Checks the stored form of passwords: the Base64 of a SHA-256 digest, a colon, and the Base64 of
 * the salt. Fixed hashes computed outside the program pin the algorithm, so a change that would
 * lock out existing passwords fails here even if hashing and verifying still agree with each
 * other. The other tests cover stored texts of the wrong form and hashes made with a fresh salt.
 */
#include "auth/password.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sixteen bytes, whose Base64 is the 24 characters after the colon in both known hashes.
constexpr std::string_view kSalt = "0123456789abcdef";

// Computed independently:
// python3 -c "import hashlib,base64; s=b'0123456789abcdef'; d=hashlib.sha256(s+'Kennwort
// ü'.encode()
//   +bytes(i%256 for i in range(100000))).digest(); print(base64.b64encode(d).decode()+':'
//   +base64.b64encode(s).decode())"
constexpr std::string_view kKnownHash =
    "HQqOF1t65V9Rh/1BbhF9H3EMaltRwt9RjCBXvVPOYa8=:MDEyMzQ1Njc4OWFiY2RlZg==";
// The same with the empty password.
constexpr std::string_view kEmptyPasswordHash =
    "iyjxFDMEOB0Hkyc+m5PR4XuARGIF0Yqnaq1fkg66Cx4=:MDEyMzQ1Njc4OWFiY2RlZg==";

}  // namespace

// The last two checks differ from the right password by one letter and by a trailing space, so
// input must be neither folded nor trimmed.
TEST(PasswordHash, MatchesKnownAnswer) {
  EXPECT_EQ(hashPassword("Kennwort ü", kSalt), kKnownHash);
  EXPECT_TRUE(verifyPassword("Kennwort ü", kKnownHash));
  EXPECT_FALSE(verifyPassword("Kennwort u", kKnownHash));
  EXPECT_FALSE(verifyPassword("Kennwort ü ", kKnownHash));
}

TEST(PasswordHash, EmptyPasswordIsAnOrdinaryPassword) {
  EXPECT_EQ(hashPassword("", kSalt), kEmptyPasswordHash);
  EXPECT_TRUE(verifyPassword("", kEmptyPasswordHash));
  EXPECT_FALSE(verifyPassword("", kKnownHash));
  EXPECT_FALSE(verifyPassword("x", kEmptyPasswordHash));
}

TEST(PasswordHash, MalformedStoredTextsNeverVerify) {
  // The 44 characters before the colon, so that most cases below pair the right digest with a
  // damaged salt part.
  const std::string digest(kKnownHash.substr(0, kKnownHash.find(':')));
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"empty", ""},
      {"no colon", digest},
      {"two colons", std::string(kKnownHash) + ":"},
      {"colon inside", digest + ":MDEy:MzQ1Njc4OWFiY2RlZg=="},
      {"salt not Base64", digest + ":MDEyMzQ1Njc4OWFiY2RlZg*="},
      {"salt unpadded", digest + ":MDEyMzQ1Njc4OWFiY2RlZg"},
      {"salt with white space", digest + ":MDEyMzQ1Njc4 OWFiY2RlZg=="},
      {"wrong digest", "AQqOF1t65V9Rh/1BbhF9H3EMaltRwt9RjCBXvVPOYa8=:MDEyMzQ1Njc4OWFiY2RlZg=="},
      {"digest missing", ":MDEyMzQ1Njc4OWFiY2RlZg=="},
      {"salt missing", digest + ":"},
      {"trailing newline", std::string(kKnownHash) + "\n"},
  };
  // The password is the right one in every case, so the refusal can come only from the stored
  // text.
  for (const auto& c : cases) EXPECT_FALSE(verifyPassword("Kennwort ü", c.stored)) << c.what;
}

TEST(PasswordHash, NewSaltsDifferAndEachVerifiesOnlyItself) {
  const std::string a = hashWithNewSalt("geheim").value();
  const std::string b = hashWithNewSalt("geheim").value();
  // 44 characters for the 32-byte digest, the colon, and 24 for a 16-byte salt.
  EXPECT_EQ(a.size(), 69u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(verifyPassword("geheim", a));
  EXPECT_TRUE(verifyPassword("geheim", b));
  // Another salt under the same digest is a different text.
  EXPECT_FALSE(verifyPassword("geheim", a.substr(0, 45) + b.substr(45)));
}
