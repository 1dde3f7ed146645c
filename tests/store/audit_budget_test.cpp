#include "store/audit_budget.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kT = 1000000;

using Kind = BudgetDecision::Kind;

}  // namespace

TEST(AuditBudget, AHundredEntriesInTenMinutesThenASummaryAMinute) {
  AuditBudget budget;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(budget.admit(kT + i).What, Kind::Entry) << "entry " << i;
  }
  const struct {
    std::int64_t At;
    Kind What;
    std::uint64_t Counted;
  } next[] = {
      {kT + 100, Kind::Summary, 1},
      {kT + 101, Kind::Nothing, 0},
      {kT + 159, Kind::Nothing, 0},
      {kT + 160, Kind::Summary, 3},
      {kT + 599, Kind::Summary, 1},
      // Ten minutes after the first entry its place in the budget is free again, one by one.
      {kT + 600, Kind::Entry, 0},
      {kT + 600, Kind::Nothing, 0},
      {kT + 601, Kind::Entry, 0},
      {kT + 601, Kind::Nothing, 0},
  };
  for (const auto& n : next) {
    const BudgetDecision d = budget.admit(n.At);
    EXPECT_EQ(d.What, n.What) << "at +" << n.At - kT;
    EXPECT_EQ(d.Counted, n.Counted) << "at +" << n.At - kT;
  }
}

TEST(AuditBudget, NoTenMinutesHoldMoreThanTheBudgetAndASummaryAMinute) {
  AuditBudget budget;
  std::vector<std::int64_t> written;
  for (std::int64_t t = kT; t < kT + 3600; ++t) {
    for (int k = 0; k < 5; ++k) {
      if (budget.admit(t).What != Kind::Nothing) written.push_back(t);
    }
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::size_t within = 0;
    for (std::size_t j = i; j < written.size() && written[j] < written[i] + 600; ++j) ++within;
    ASSERT_LE(within, 100u + 10u) << "from +" << written[i] - kT;
  }
  // Six spans of ten minutes with 100 entries each; without this lower bound a budget that wrote
  // nothing would pass.
  EXPECT_GE(written.size(), 600u) << "the budget is at least 100 in ten minutes";
}
