#include "auth/login_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kNow = 5000;

}  // namespace

TEST(FailureTable, FindsItsRecordsAndNeverHoldsMoreThanItsSlots) {
  FailureTable table(8);
  for (std::uint64_t k = 1; k <= 8; ++k) table.at(k, kNow, false)->Failures = std::uint32_t(k);
  for (std::uint64_t k = 1; k <= 8; ++k) EXPECT_EQ(table.at(k, kNow, false)->Failures, k) << k;
  // The ninth key takes a slot: one of the first eight is new again.
  table.at(9, kNow, false);
  int fresh = 0;
  for (std::uint64_t k = 1; k <= 8; ++k) fresh += table.at(k, kNow, false)->Failures == 0;
  EXPECT_GE(fresh, 1);
}

// Its outcome is still to be counted on it: a record with checks in flight keeps its slot, and a
// bucket full of them has none for a new key.
TEST(FailureTable, NeverTakesTheSlotOfARecordWithChecksInFlight) {
  FailureTable table(8);
  for (std::uint64_t k = 1; k <= 8; ++k) table.at(k, kNow, false)->Checking = 1;
  EXPECT_EQ(table.at(9, kNow, true), nullptr);
  for (std::uint64_t k = 1; k <= 8; ++k) EXPECT_EQ(table.at(k, kNow, false)->Checking, 1u) << k;
}

TEST(FailureTable, ANewKeyEvictsTheRecordLeastWorthKeeping) {
  // One bucket of eight: seven records that are each worth more than the one named.
  struct Seed {
    bool Pinned;
    std::uint32_t Failures;  // ten and more hold it for a while after the last
    std::int64_t LastFailure;
    std::uint8_t Checking = 0;
  };
  const struct {
    const char* Name;
    Seed Victim;
    bool NewPinned;
    Seed Others = {true, 50, kNow};  // the seven beside it, held
  } cases[] = {
      {"fewer failures", {true, 49, kNow}, false},
      {"older last failure", {true, 50, kNow - 1}, false},
      {"not held (its hold is over)", {true, 90, kNow - 3600}, false},
      {"not pinned", {false, 90, kNow}, false},
      {"not pinned, for a pinned newcomer", {false, 90, kNow}, true},
      // An existing account's record outranks a hold: an unknown name's flood cannot evict it.
      {"not pinned though held, beside pinned ones not held",
       {false, 90, kNow},
       false,
       {true, 1, kNow - 600}},
      {"no checks in flight, beside unpinned ones with checks",
       {true, 90, kNow},
       true,
       {false, 1, kNow - 600, 1}},
  };
  for (const auto& c : cases) {
    FailureTable table(8);
    for (std::uint64_t k = 1; k <= 8; ++k) {
      const Seed& s = k == 5 ? c.Victim : c.Others;
      FailureRecord* r = table.at(k, kNow, s.Pinned);
      r->Failures = s.Failures;
      r->LastFailure = s.LastFailure;
      r->Checking = s.Checking;
    }
    EXPECT_EQ(table.at(100, kNow, c.NewPinned)->Failures, 0u) << c.Name;
    for (std::uint64_t k = 1; k <= 8; ++k) {
      const bool survived = table.at(k, kNow, false)->Failures != 0;
      EXPECT_EQ(survived, k != 5) << c.Name << ": key " << k;
      if (!survived) break;  // asking for it took another slot
    }
  }
}
