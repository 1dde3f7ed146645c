// The settings file read by systemd's rules for EnvironmentFile= (the expected values are what
// systemd 252, Debian 12, takes from the same lines), and where the tool looks for the data file
// without DATA_FILE: the packaged service's place when its settings file exists, the working
// directory's data.json otherwise.
#include "admin/package_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using Assignments = std::map<std::string, std::string>;

TEST(EnvironmentFile, ReadsAssignmentsBySystemdsQuotingRules) {
  const struct {
    std::string what, text;
    Assignments expected;
  } cases[] = {
      {"plain lines", "A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}},
      {"blanks around name and value cut, inner ones kept", "  A = x y  \n", {{"A", "x y"}}},
      {"comments and lines without =", "# A=1\n; B=2\nNOEQ\n", {}},
      {"a later assignment wins", "A=1\nA=2\n", {{"A", "2"}}},
      {"single quotes keep everything", "A='x \" \\\\ y'\n", {{"A", "x \" \\\\ y"}}},
      {"double quotes take \\\" and \\\\, keep other pairs",
       "A=\"a\\\"b\\\\c\\qe\"\n",
       {{"A", "a\"b\\c\\qe"}}},
      {"a quoted value spans lines", "A=\"multi\nline\"\n", {{"A", "multi\nline"}}},
      {"quoted blanks stay", "A=\"x  \"\n", {{"A", "x  "}}},
      {"a backslash joins lines", "A=x\\\ny\n", {{"A", "xy"}}},
      {"the same inside double quotes", "A=\"x\\\ny\"\n", {{"A", "xy"}}},
      {"a backslash takes the next character", "A=a\\ b\n", {{"A", "a b"}}},
      {"quoted and unquoted pieces join", "A= \"q\" tail\n", {{"A", "qtail"}}},
      {"quotes after the first character are kept", "A=x\"y\"\n", {{"A", "x\"y\""}}},
      {"a comment ending in a backslash goes on", "# c \\\nA=1\nB=2\n", {{"B", "2"}}},
      {"invalid names left out", "1A=x\nA-B=y\nN O=z\n", {}},
      {"a line starting with = names nothing, its quote included", "='x\nB=1\n", {{"B", "1"}}},
      {"CR LF line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"an empty value", "A=\n", {{"A", ""}}},
      {"the file's end ends the value", "A=\"open\nB=1", {{"A", "open\nB=1"}}},
      {"a last line without line end", "A= x ", {{"A", "x"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseEnvironmentFile(c.text), c.expected) << c.what << ": " << c.text;
  }
}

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
