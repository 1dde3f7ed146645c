// A table of failure records of bounded size: whatever number of keys comes, it holds at most its
// slots, and a new key takes the slot of the record least worth keeping in its bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// What the login throttle remembers of one address, account or device. Times in the clock's
// seconds; 0 stands for "never".
struct FailureRecord {
  std::uint64_t Key = 0;  // 0: the slot is free
  std::int64_t LastFailure = 0;
  std::int64_t HoldUntil = 0;         // refused before this time
  std::int64_t LastRefusalEntry = 0;  // when a refusal from it was last audited
  std::uint32_t Failures = 0;
  std::uint32_t UnauditedRefusals = 0;  // refusals since LastRefusalEntry
  bool Pinned = false;                  // an existing account: evicted only by another one
};

// Not thread-safe: its owner locks.
class FailureTable {
 public:
  // slots is rounded up to a whole number of buckets.
  explicit FailureTable(std::size_t slots);

  // The record of key (never 0), made when missing. A new record takes a free slot of the key's
  // bucket, else the one of the record least worth keeping at now: unpinned before pinned, then
  // not held before held, then fewer failures, then the older last failure.
  FailureRecord& at(std::uint64_t key, std::int64_t now, bool pinned);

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
