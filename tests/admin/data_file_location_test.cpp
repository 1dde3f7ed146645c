// Where the tool looks for the data file without DATA_FILE: the packaged service's place when
// its settings file exists, the working directory's data.json otherwise.
#include "admin/data_file_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(DataFileLocation, FollowsThePackagedSettingsWhereThereAreAny) {
  const struct {
    std::string what;
    std::optional<std::string> settings;
    std::string expected;
  } cases[] = {
      {"no packaged install", std::nullopt, "data.json"},
      {"the shipped settings, DATA_FILE commented out", "#DATA_FILE=data.json\n",
       "/var/lib/pellomar/data.json"},
      {"an empty DATA_FILE", "DATA_FILE=\n", "/var/lib/pellomar/data.json"},
      {"a relative one starts in the state directory", "DATA_FILE=sub/x.json\n",
       "/var/lib/pellomar/sub/x.json"},
      {"an absolute one, quoted", "DATA_FILE=\"/srv/my data.json\"\n", "/srv/my data.json"},
      {"the last assignment", "DATA_FILE=/a.json\nDATA_FILE=b.json\n", "/var/lib/pellomar/b.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dataFileWithoutSetting(c.settings), c.expected) << c.what;
  }
}

}  // namespace
