#include "server/entity_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrongETag, IsAQuotedTagOfEntityTagCharacters) {
  const std::string tag = strongETag(std::string("\x00\xff\"x,", 5));
  ASSERT_GE(tag.size(), 3u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  for (const char c : tag.substr(1, tag.size() - 2)) {
    EXPECT_TRUE(c == 0x21 || (c >= 0x23 && c <= 0x7e)) << tag;
  }
  EXPECT_NE(tag, strongETag(std::string("\x00\xff\"x.", 5)));
}

TEST(NoneMatchHits, ComparesWeaklyAgainstEveryListedTag) {
  const std::string tag = "\"abc\"";
  const struct {
    std::string ifNoneMatch;
    bool hits;
  } cases[] = {
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"*", true},
      {" * ", true},
      {"\"x\", \"abc\"", true},
      {"\"x\",W/\"abc\"", true},
      {"\t\"abc\" ,", true},
      {"\"a,b\", \"abc\"", true},  // a comma inside a tag does not split it
      {"", false},
      {"\"ABC\"", false},
      {"abc", false},
      {"\"abc", false},
      {"\"ab\"", false},
      {"\"abc\"\"", true},    // the first tag is whole before the defect
      {"x, \"abc\"", false},  // nothing after a defect
      {"w/\"abc\"", false},   // the weak marker is case-sensitive
      {"\"abcd\", \"x\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noneMatchHits(c.ifNoneMatch, tag), c.hits) << c.ifNoneMatch;
  }
}

}  // namespace
