#include "auth/failure_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kNow = 5000;

}  // namespace

TEST(FailureTable, FindsItsRecordsAndNeverHoldsMoreThanItsSlots) {
  FailureTable table(8);
  for (std::uint64_t k = 1; k <= 8; ++k) table.at(k, kNow, false).Failures = std::uint32_t(k);
  for (std::uint64_t k = 1; k <= 8; ++k) EXPECT_EQ(table.at(k, kNow, false).Failures, k) << k;
  EXPECT_EQ(table.memoryBytes(), 8 * sizeof(FailureRecord));
  // The ninth key takes a slot: one of the first eight is new again.
  table.at(9, kNow, false);
  int fresh = 0;
  for (std::uint64_t k = 1; k <= 8; ++k) fresh += table.at(k, kNow, false).Failures == 0;
  EXPECT_GE(fresh, 1);
}

TEST(FailureTable, ANewKeyEvictsTheRecordLeastWorthKeeping) {
  // One bucket of eight: seven records that are each worth more than the one named.
  struct Seed {
    bool Pinned;
    std::int64_t HoldUntil;
    std::uint32_t Failures;
    std::int64_t LastFailure;
  };
  const struct {
    const char* Name;
    Seed Victim;
    bool NewPinned;
    Seed Others = {true, kNow + 60, 50, kNow};  // the seven beside it
  } cases[] = {
      {"fewer failures", {true, kNow + 60, 49, kNow}, false},
      {"older last failure", {true, kNow + 60, 50, kNow - 1}, false},
      {"not held (its hold is over)", {true, kNow, 90, kNow}, false},
      {"not pinned", {false, kNow + 3600, 90, kNow}, false},
      {"not pinned, for a pinned newcomer", {false, kNow + 3600, 90, kNow}, true},
      // An existing account's record outranks a hold: an unknown name's flood cannot evict it.
      {"not pinned though held, beside pinned ones not held",
       {false, kNow + 3600, 90, kNow},
       false,
       {true, 0, 1, kNow - 600}},
  };
  for (const auto& c : cases) {
    FailureTable table(8);
    for (std::uint64_t k = 1; k <= 8; ++k) {
      const Seed& s = k == 5 ? c.Victim : c.Others;
      FailureRecord& r = table.at(k, kNow, s.Pinned);
      r.HoldUntil = s.HoldUntil;
      r.Failures = s.Failures;
      r.LastFailure = s.LastFailure;
    }
    EXPECT_EQ(table.at(100, kNow, c.NewPinned).Failures, 0u) << c.Name;
    for (std::uint64_t k = 1; k <= 8; ++k) {
      const bool survived = table.at(k, kNow, false).Failures != 0;
      EXPECT_EQ(survived, k != 5) << c.Name << ": key " << k;
      if (!survived) break;  // asking for it took another slot
    }
  }
}
