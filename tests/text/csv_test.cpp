#include "text/csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string oneCell(std::string_view text) {
  CSVWriter csv;
  csv.cell(text);
  std::string out = std::move(csv).take();
  return out.substr(kBOM.size());
}

TEST(CSVWriter, QuotesOnlyWhereNeededAndDisarmsFormulas) {
  const struct {
    std::string_view text, written;
  } cases[] = {
      {"", ""},
      {"plain Jörg", "plain Jörg"},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+49 30", "'+49 30"},
      {"-2", "'-2"},
      {"@cmd", "'@cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"x\";\"y\")", "\"'=HYPERLINK(\"\"x\"\";\"\"y\"\")\""},
      {"a=b-c", "a=b-c"},  // only the first character arms a cell
      {"'=x", "'=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneCell(c.text), c.written) << c.text;
}

TEST(CSVWriter, StartsWithTheByteOrderMarkAndEndsRowsWithCRLF) {
  CSVWriter csv;
  csv.cell("a");
  csv.cell("");
  csv.cell("b");
  csv.endRow();
  csv.cell("c");
  csv.endRow();
  EXPECT_EQ(std::move(csv).take(), std::string(kBOM) + "a;;b\r\nc\r\n");
}

}  // namespace
