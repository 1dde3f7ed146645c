#include "pages/list_rows.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

// The dashboard and the public page both search through NameSearch; their route tests show that
// they do.
TEST(NameSearch, LowerCaseSubstring) {
  const std::vector<std::string_view> names = {"Max.Mustermann", "MÜLLER.ÄRGER", "erika",
                                               "muster2"};
  const struct {
    std::string_view q;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {"Max.Mustermann", "MÜLLER.ÄRGER", "erika", "muster2"}},
      {"muster", {"Max.Mustermann", "muster2"}},
      {"MUSTER", {"Max.Mustermann", "muster2"}},
      {"x.m", {"Max.Mustermann"}},
      {"müller.ä", {"MÜLLER.ÄRGER"}},
      {"ÄRG", {"MÜLLER.ÄRGER"}},
      {"kika", {}},
  };
  for (const auto& c : cases) {
    const NameSearch search(c.q);
    // Filled in the order of names, so want has to list its hits in that order too.
    std::vector<std::string_view> got;
    for (std::string_view name : names) {
      if (search.matches(NameSearch::comparable(name))) got.push_back(name);
    }
    EXPECT_EQ(got, c.want) << "q: " << c.q;
  }
}
