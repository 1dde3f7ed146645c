// The IDs of new reports and reasons, taken from the store's counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "store/reports.h"
#include "support/store_fixture.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class ReportIDsTest : public AppTest {
 protected:
  // Adds a report of name (with reason unless it is empty) and waits for its outcome.
  ReportOutcome add(const std::string& name, const std::string& reason) {
    std::promise<Result<ReportOutcome>> outcome;
    addReport(store(), app().Budgets.Members, {"anna", "192.0.2.1"}, name, reason,
              [&outcome](Result<ReportOutcome> r) { outcome.set_value(std::move(r)); });
    std::future<Result<ReportOutcome>> got = outcome.get_future();
    EXPECT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Result<ReportOutcome> result = got.get();
    EXPECT_TRUE(result.ok()) << result.error().text();
    return result.ok() ? result.value() : ReportOutcome::NoFreeID;
  }

  // Sets both counters, then adds a report of a new name.
  ReportOutcome addWithCounters(std::int64_t counter, const std::string& reason) {
    changeStore([counter](DB& db) {
      db.NextID = counter;
      db.NextRID = counter;
    });
    return add("name" + std::to_string(++added_), reason);
  }

 private:
  int added_ = 0;
};

// Counting up, the last value of the range and any value of a negative counter are never handed
// out, and a refusal leaves both counters as they were.
TEST_F(ReportIDsTest, CountUpAndStopAtTheEndOfTheRange) {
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
      {kMin, std::nullopt, kMin},
  };
  for (const auto& c : cases) {
    const ReportOutcome bare = addWithCounters(c.counter, "");
    EXPECT_EQ(bare, c.taken ? ReportOutcome::Added : ReportOutcome::NoFreeID) << c.counter;
    DB db = *store().snapshot();
    if (c.taken) {
      EXPECT_EQ(db.Reports.front().ID, *c.taken) << c.counter;
    }
    EXPECT_EQ(db.NextID, c.after) << c.counter;
    EXPECT_EQ(db.NextRID, c.counter)
        << c.counter << ": a report without a reason takes no reason ID";

    const ReportOutcome reasoned = addWithCounters(c.counter, "warum");
    EXPECT_EQ(reasoned, c.taken ? ReportOutcome::Added : ReportOutcome::NoFreeID) << c.counter;
    db = *store().snapshot();
    if (c.taken) {
      EXPECT_EQ(db.Reports.front().Reasons.front().ID, *c.taken) << c.counter;
    }
    EXPECT_EQ(db.NextID, c.after) << c.counter;
    EXPECT_EQ(db.NextRID, c.after) << c.counter;
  }
}

// Raised as the file is loaded, the counters never hand out an ID in use, also when the file
// holds the last ID of the range: then nothing more is handed out.
TEST_F(ReportIDsTest, NeverHandOutAnIDInUseAfterLoading) {
  changeStore([](DB& db) {
    Report last;
    last.ID = kMax;
    last.Reasons.pushBack({kMax - 1, "x", "anna", 0});
    db.Reports.pushBack(last);
    db.NextID = 5;
    db.NextRID = 5;
  });
  ASSERT_TRUE(store().load(dataFile()).ok());
  EXPECT_EQ(store().snapshot()->NextID, kMax);
  EXPECT_EQ(store().snapshot()->NextRID, kMax);
  EXPECT_EQ(add("neu", ""), ReportOutcome::NoFreeID);
  EXPECT_EQ(store().snapshot()->NextID, kMax);
}

}  // namespace
