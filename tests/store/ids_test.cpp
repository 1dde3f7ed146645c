#include "store/ids.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(TakeID, CountsUpAndStopsAtTheEndOfTheRange) {
  const struct {
    std::int64_t counter;
    std::optional<std::int64_t> taken;
    std::int64_t after;
  } cases[] = {
      {0, 0, 1},
      {1, 1, 2},
      {kMax - 1, kMax - 1, kMax},
      {kMax, std::nullopt, kMax},
      {-1, std::nullopt, -1},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt,
       std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    DB d;
    d.NextID = c.counter;
    d.NextRID = c.counter;
    EXPECT_EQ(takeReportID(d.NextID), c.taken) << c.counter;
    EXPECT_EQ(d.NextID, c.after) << c.counter;
    EXPECT_EQ(d.NextRID, c.counter) << c.counter << ": a report ID leaves the reason counter";
    EXPECT_EQ(takeReasonID(d.NextRID), c.taken) << c.counter;
    EXPECT_EQ(d.NextRID, c.after) << c.counter;
  }
}

// Raised after loading, the counters never hand out an ID in use, also when the file holds the
// last ID of the range: then nothing more is handed out.
TEST(TakeID, NeverHandsOutAnIDInUseAfterTheCountersWereRaised) {
  DB d;
  Report last;
  last.ID = kMax;
  last.Reasons.pushBack({kMax - 1, "x", "anna", 0});
  d.Reports.pushBack(last);
  d.NextID = 5;
  raiseCounters(d);
  EXPECT_EQ(takeReportID(d.NextID), std::nullopt);
  EXPECT_EQ(takeReasonID(d.NextRID), std::nullopt);
  EXPECT_EQ(d.NextID, kMax);
  EXPECT_EQ(d.NextRID, kMax);
}
