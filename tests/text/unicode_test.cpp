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

TEST(Unicode, FindsControlCharactersAndBidiControls) {
  struct Case {
    std::string_view in;
    bool refused;
  } cases[] = {
      {std::string_view("a\0b", 3), true},  // NUL
      {"a\ab", true},                       // BEL
      {"a\tb", true},
      {"a\nb", true},
      {"a\x7f"
       "b",
       true},              // DEL
      {"a\u0085b", true},  // NEXT LINE, a C1 control
      {"a\u009fb", true},  // the last C1 control
      {"a\u202ab", true},  // LEFT-TO-RIGHT EMBEDDING
      {"a\u202bb", true},
      {"a\u202cb", true},  // POP DIRECTIONAL FORMATTING
      {"a\u202db", true},
      {"a\u202eb", true},  // RIGHT-TO-LEFT OVERRIDE
      {"a\u2066b", true},  // LEFT-TO-RIGHT ISOLATE
      {"a\u2067b", true},
      {"a\u2068b", true},
      {"a\u2069b", true},  // POP DIRECTIONAL ISOLATE
      {"\u202e", true},    // alone, at the start
      {"ab\x01", true},    // at the end
      // Format characters (Cf) that open nothing stay allowed: a lookalike may be a real name.
      {"a\u200bb", false},  // ZERO WIDTH SPACE
      {"a\ufeffb", false},  // BYTE ORDER MARK
      {"a\u00adb", false},  // SOFT HYPHEN
      {"a\u200eb", false},  // LEFT-TO-RIGHT MARK
      {"a\u200fb", false},  // RIGHT-TO-LEFT MARK
      {"a\u061cb", false},  // ARABIC LETTER MARK
      // The neighbours of the two ranges.
      {"a\u2029b", false},  // PARAGRAPH SEPARATOR (Zp)
      {"a\u202fb", false},  // NARROW NO-BREAK SPACE (Zs)
      {"a\u2065b", false},  // unassigned
      {"a\u206ab", false},  // INHIBIT SYMMETRIC SWAPPING (Cf)
      {"max.müller", false},
      {"מקס", false},
      {"a\xff"
       "b",
       false},  // a broken byte counts as U+FFFD
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasControlCharacter(c.in), c.refused)
        << "input bytes: " << testing::PrintToString(c.in);
  }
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
