#include "text/unicode.h"

#include <gtest/gtest.h>

TEST(Unicode, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00a0\u2003name\u3000", "name"},  // no-break space, em space, ideographic space
      {"\u200bname", "\u200bname"},        // zero-width space is not White_Space
      {"\xffname ", "\xffname"},           // a broken byte is kept, not trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.want) << "input: " << c.in;
}

TEST(Unicode, LowerCaseMapsEachCharacterSimply) {
  EXPECT_EQ(toLowerSimple("MAX.MÜLLER ÄÖÜ"), "max.müller äöü");
  EXPECT_EQ(toLowerSimple("ΣΑΣ"), "σασ");  // no final-sigma context
  EXPECT_EQ(toLowerSimple("İ"), "i");      // simple mapping, no combining dot
  EXPECT_EQ(toLowerSimple("ẞ"), "ß");
  EXPECT_EQ(toLowerSimple("a\xff"
                          "B"),
            "a\uFFFD"
            "b");
}

TEST(Unicode, SimpleCaseFoldingCollidesPerCharacter) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"ÄBC", "äbc", true},
      {"Max", "mAX", true},
      {"Straße", "STRASSE", false},  // full folding would make these equal
      {"Straße", "straße", true},
      {"ẞ", "ß", true},
      {"K", "\u212a", true},  // Kelvin sign
      {"ς", "Σ", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"a\xff", "A\xfe", true},  // each invalid byte counts as U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalFoldSimple(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(foldSimple(c.a) == foldSimple(c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(Unicode, ValidatesUTF8) {
  EXPECT_TRUE(isValidUTF8("Bestätigt 👥"));
  EXPECT_FALSE(isValidUTF8("\xc3"));
  EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(isValidUTF8("\xc0\xaf"));      // overlong
}

TEST(Unicode, CutsLongTextOnACharacterBoundaryWithAMark) {
  struct Case {
    std::string_view in;
    std::size_t max;
    std::string_view want;
  } cases[] = {
      {"abcdef", 6, "abcdef"},  // fits: unchanged, no mark
      {"abcdefg", 6, "abc…"},   // ASCII: cut where the mark fits
      {"abc€defg", 7, "abc…"},  // the cut falls inside "€": it goes whole
      {"abü€x", 7, "abü…"},     // the cut falls just before "€"
      {"abü€x", 6, "ab…"},      // the cut falls inside "ü"
      {"€€€", 6, "€…"},         // one whole character and the mark
      {"€€€", 5, "…"},          // not even one character fits before the mark
      {"ab😀cd", 7, "ab…"},     // a four-byte character is never split
  };
  for (const Case& c : cases) {
    const std::string cut = cutToBytes(c.in, c.max);
    EXPECT_EQ(cut, c.want) << c.in << " to " << c.max;
    EXPECT_LE(cut.size(), c.max) << c.in;
    EXPECT_TRUE(isValidUTF8(cut)) << c.in;
  }
}
