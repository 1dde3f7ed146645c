#include "pages/public_list.h"
#include "support/pinned_time_zone.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// The time of confirmation is UTC whatever zone the server runs in.
class InBerlin : public testing::Test {
  PinnedTimeZone berlin_;
};

}  // namespace

TEST_F(InBerlin, EntryIsNameThenUTCTime) {
  const struct {
    std::int64_t at;
    std::string_view text;
  } cases[] = {
      {1798993020, R"({"name":"x","confirmed_at":"2027-01-03T16:17:00Z"})"},
      {0, R"({"name":"x","confirmed_at":"1970-01-01T00:00:00Z"})"},
      {1719792000, R"({"name":"x","confirmed_at":"2024-07-01T00:00:00Z"})"},  // summer time here
  };
  for (const auto& c : cases) EXPECT_EQ(publicEntryJSON("x", c.at), c.text) << c.at;
}

TEST(PublicJSON, NamesReadBackAsWritten) {
  for (const std::string name : {"quote\"d", "back\\slash", "</script>", "MÜLLER.ÄRGER", "😀 emoji",
                                 "tab\there", "a/b", "\u2028line"}) {
    const std::string text = publicEntryJSON(name, 0);
    boost::system::error_code error;
    const boost::json::value entry = boost::json::parse(text, error);
    ASSERT_FALSE(error) << text;
    EXPECT_EQ(entry.at("name").as_string(), name) << text;
  }
  // Non-ASCII stays UTF-8, not escapes: other tools read the names as people wrote them.
  EXPECT_EQ(publicEntryJSON("ä😀", 0), R"({"name":"ä😀","confirmed_at":"1970-01-01T00:00:00Z"})");
}
