#include "store/report_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/records.h"
#include "text/unicode.h"

namespace {

List<Report> reportsNamed(const std::vector<std::string>& names) {
  List<Report> reports;
  for (std::size_t i = 0; i < names.size(); ++i) {
    reports.pushBack(makeReport(static_cast<std::int64_t>(i) + 1, names[i], kStatusReported));
  }
  return reports;
}

bool scanned(const List<Report>& reports, std::string_view name) {
  return std::ranges::any_of(reports,
                             [&](const Report& r) { return equalFoldSimple(r.Name, name); });
}

TEST(ReportNames, FindsANameUnderSimpleCaseFolding) {
  const List<Report> reports = reportsNamed({"Max", "Straße", "\u212aelvin", "a\xff"});
  struct Case {
    std::string_view name;
    bool found;
  } cases[] = {
      {"max", true},    {"MAX", true},    {"Ma", false},   {"Maxi", false}, {"STRASSE", false},
      {"straße", true}, {"kelvin", true}, {"A\xfe", true}, {"", false},
  };
  ReportNames names;
  for (const Case& c : cases) EXPECT_EQ(names.contains(reports, c.name), c.found) << c.name;
  EXPECT_FALSE(names.contains(List<Report>{}, "max"));
}

// Lists of many chunks, changed as the store changes them, and an older copy asked in between:
// the answer is always that of reading every report.
TEST(ReportNames, AnswersAsAScanAfterEveryChange) {
  std::mt19937 rng(20261220);
  const auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  // Few distinct names, in varying case, so that both answers turn up often.
  const auto randomName = [&] {
    std::string name = "name." + std::to_string(pick(400));
    if (pick(2) == 1) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    return name;
  };
  List<Report> reports;
  for (int i = 0; i < 300; ++i) reports.pushFront(makeReport(i, randomName(), kStatusReported));
  List<Report> older = reports;
  ReportNames names;
  for (int step = 0; step < 2000; ++step) {
    switch (pick(5)) {
      case 0:
      case 1: reports.pushFront(makeReport(1000 + step, randomName(), kStatusReported)); break;
      case 2:
        if (!reports.empty()) reports.erase(pick(reports.size()));
        break;
      case 3:
        if (!reports.empty()) {
          reports.update(pick(reports.size()), [](Report& r) { r.Status = kStatusConfirmed; });
        }
        break;
      case 4:
        if (pick(20) == 0) older = reports;
        break;
    }
    const List<Report>& asked = pick(10) == 0 ? older : reports;
    const std::string name = randomName();
    ASSERT_EQ(names.contains(asked, name), scanned(asked, name)) << "step " << step << ": " << name;
  }
}

}  // namespace
