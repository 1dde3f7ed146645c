#include "text/ascii.h"

#include <gtest/gtest.h>

// Only A-Z change: bytes of UTF-8 and the neighbours of the letters ("@", "[", "`", "{") stay.
TEST(ASCIICase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(lowerASCII("Content-TYPE @[`{ ÄÖÜ"), "content-type @[`{ ÄÖÜ");
  const struct {
    const char* A;
    const char* B;
    bool Equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"GZIP", "gzip", true},
      {"", "", true},
      {"gzip", "gzi", false},
      {"gzi", "gzip", false},
      {"Ä", "ä", false},
      {"@", "`", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsNoCaseASCII(c.A, c.B), c.Equal) << c.A << " " << c.B;
}

TEST(TrimBlanks, RemovesBlanksAndTabsAtEitherEndOnly) {
  EXPECT_EQ(trimBlanks(" \t gzip ;q=1 \t"), "gzip ;q=1");
  EXPECT_EQ(trimBlanks(" \t "), "");
  EXPECT_EQ(trimBlanks("\r\nx\r\n"), "\r\nx\r\n");
}
