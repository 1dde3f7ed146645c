// A table of failure records of bounded size: whatever number of keys comes, it holds at most its
// slots, and a new key takes the slot of the record least worth keeping in its bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Failures allowed before a hold; each further one doubles the hold, from the first to the
// longest.
inline constexpr std::uint32_t kFreeFailures = 10;
inline constexpr std::int64_t kFirstHoldSeconds = 60;
inline constexpr std::int64_t kLongestHoldSeconds = 3600;

// What the login limiter keeps of one address, account or device: its failures and the time of
// the last, from which its hold follows, and its password checks in flight. Times in the clock's
// seconds.
struct FailureRecord {
  std::uint64_t Key = 0;  // 0: the slot is free
  std::int64_t LastFailure = 0;
  std::uint32_t Failures = 0;
  std::uint8_t Checking = 0;  // password checks admitted and not yet told their outcome
  bool Pinned = false;        // an existing account: evicted only by another one
};

// Whether r is held at now: from its kFreeFailures-th failure on, for kFirstHoldSeconds after the
// last one, doubled with each further failure up to kLongestHoldSeconds.
bool held(const FailureRecord& r, std::int64_t now);

// Not thread-safe: its owner locks.
class FailureTable {
 public:
  // slots is rounded up to a whole number of buckets.
  explicit FailureTable(std::size_t slots);

  // The record of key (never 0), made when missing. A new record takes a free slot of the key's
  // bucket, else the one of the record least worth keeping at now: unpinned before pinned, then
  // not held before held, then fewer failures, then the older last failure. A record with checks
  // in flight is never taken: null when every record of the bucket has some.
  FailureRecord* at(std::uint64_t key, std::int64_t now, bool pinned);

  void clear();
  std::size_t memoryBytes() const { return buckets_ * kWays * sizeof(FailureRecord); }

 private:
  static constexpr std::size_t kWays = 8;
  struct FreeDeleter {
    void operator()(FailureRecord* p) const { std::free(p); }
  };

  std::size_t buckets_;
  // calloc, so that slots never used cost no memory (the kernel hands out zero pages lazily).
  std::unique_ptr<FailureRecord[], FreeDeleter> slots_;
};
