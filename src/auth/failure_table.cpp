#include "auth/failure_table.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace {

// The order in which records are worth keeping, least first.
auto worth(const FailureRecord& r, std::int64_t now) {
  return std::tuple(r.Checking > 0, r.Pinned, held(r, now), r.Failures, r.LastFailure);
}

}  // namespace

bool held(const FailureRecord& r, std::int64_t now) {
  if (r.Failures < kFreeFailures) return false;
  const std::uint32_t doublings = std::min<std::uint32_t>(r.Failures - kFreeFailures, 6);
  return now < r.LastFailure + std::min(kFirstHoldSeconds << doublings, kLongestHoldSeconds);
}

FailureTable::FailureTable(std::size_t slots)
    : buckets_(slots / kWays + (slots % kWays != 0 ? 1 : 0)) {
  clear();
}

FailureRecord* FailureTable::at(std::uint64_t key, std::int64_t now, bool pinned) {
  FailureRecord* bucket = &slots_[(key % buckets_) * kWays];
  FailureRecord* victim = nullptr;
  for (std::size_t i = 0; i < kWays; ++i) {
    FailureRecord& r = bucket[i];
    if (r.Key == key) {
      r.Pinned = r.Pinned || pinned;
      return &r;
    }
    if (r.Key == 0) {
      if (victim == nullptr || victim->Key != 0) victim = &r;
    } else if (victim == nullptr || (victim->Key != 0 && worth(r, now) < worth(*victim, now))) {
      victim = &r;
    }
  }
  // Its checks' outcomes are still to be counted on it.
  if (victim->Checking > 0) return nullptr;
  *victim = FailureRecord{};
  victim->Key = key;
  victim->Pinned = pinned;
  return victim;
}

void FailureTable::clear() {
  // A fresh allocation rather than zeroing: the pages of the old one go back untouched.
  slots_.reset(static_cast<FailureRecord*>(std::calloc(buckets_ * kWays, sizeof(FailureRecord))));
  if (!slots_) throw std::bad_alloc();
}
