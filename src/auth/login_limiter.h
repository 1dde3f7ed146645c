// Holds back password guessing: failures counted per address, per account and per device cookie,
// in memory only, and no more password checks at once for one of them than it has failures left
// before its hold. Pure but for its lock: the caller passes the clock's seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mutex.h"

// Attempts that wait for the outcome of checks ahead of them, for one key and in all; beyond
// them an attempt is refused, with no failure counted. Per key nginx's worker_connections (512),
// in all the server's connection cap, which one request each never exceeds.
inline constexpr std::size_t kWaitersPerKey = 512;
inline constexpr std::size_t kWaitersInAll = 16384;

// What the limiter keeps of one address, account or device. Times in the clock's seconds.
struct FailureRecord {
  std::uint64_t Key = 0;  // 0: the slot is free
  std::int64_t LastFailure = 0;
  std::uint32_t Failures = 0;
  std::uint8_t Checking = 0;  // password checks admitted and not yet told their outcome
  bool Pinned = false;        // an existing account: evicted only by another one
};

// At most its slots of records, whatever number of keys comes. Not thread-safe: its owner locks.
class FailureTable {
 public:
  // slots is rounded up to a whole number of buckets.
  explicit FailureTable(std::size_t slots);

  // The record of key (never 0), made when missing. A new record takes a free slot of the key's
  // bucket, else the one of the record least worth keeping at now: unpinned before pinned, then
  // not held before held, then fewer failures, then the older last failure. A record with checks
  // in flight is never taken: null when every record of the bucket has some.
  FailureRecord* at(std::uint64_t key, std::int64_t now, bool pinned);

 private:
  static constexpr std::size_t kWays = 8;
  struct Free {
    void operator()(FailureRecord* p) const { std::free(p); }
  };

  std::size_t buckets_;
  // calloc, so that slots never used cost no memory (the kernel hands out zero pages lazily).
  std::unique_ptr<FailureRecord[], Free> slots_;
};

struct LoginAttempt {
  std::string_view Address;  // as the audit log records it
  std::string_view Account;  // the name tried
  bool AccountExists = false;
  // The id of the request's valid device cookie for Account, or empty: the client is not known.
  std::string_view Device;
};

class LoginLimiter;

// What an attempt counts against, by the keys of its records.
struct AttemptKeys {
  std::uint64_t Address = 0;
  std::uint64_t Own = 0;  // the device cookie of a known client, else the account
  bool Known = false;
  bool AccountExists = false;
};

// An admitted attempt's one check of its password. Its outcome must be told, once; one never told
// counts as a wrong password at the time of its admission. Move-only.
class LoginCheck {
 public:
  LoginCheck(LoginCheck&& other) noexcept;
  ~LoginCheck();

  // The right password: forgets the failures of the address, and of the device cookie of a known
  // client or else the account (a member's own logins do not free an account under attack).
  void right(std::int64_t now) { tell(true, now); }
  // A wrong one: a failure for the address and for the device cookie or else the account.
  void wrong(std::int64_t now) { tell(false, now); }

 private:
  friend class LoginLimiter;
  LoginCheck(LoginLimiter& limiter, const AttemptKeys& keys, std::int64_t admittedAt)
      : limiter_(&limiter), keys_(keys), admittedAt_(admittedAt) {}
  void tell(bool right, std::int64_t now);

  LoginLimiter* limiter_;  // null once told or moved from
  AttemptKeys keys_;
  std::int64_t admittedAt_;
};

struct LoginVerdict {
  std::optional<LoginCheck> Check;  // empty: refused, its password must not be checked
};

// Thread-safe; every call takes its own lock.
class LoginLimiter {
 public:
  // Gets the verdict of an attempt that had to wait. Called on the thread that tells the outcome
  // of a check ahead of it, without the limiter's lock: it should hand the verdict on and return.
  using Later = std::function<void(LoginVerdict)>;

  // key keeps the tables' buckets unguessable, so nobody can aim keys at one record's bucket.
  explicit LoginLimiter(std::string key);

  // The verdict on attempt at now, or none while it waits: then later gets it, once the checks
  // ahead of it have told enough outcomes. A client known for the account is refused while its
  // device cookie is held, any other while its address or the account is held; a refusal counts
  // as a failure, for the device cookie of a known client or else the account and the address.
  // Otherwise it is admitted while each of those (not the address, for a known client) has fewer
  // checks in flight than failures left before its hold (one at a time once that runs out), and
  // waits when one has not.
  std::optional<LoginVerdict> admit(const LoginAttempt& attempt, std::int64_t now, Later later)
      EXCLUDES(mu_);

 private:
  friend class LoginCheck;
  struct Waiter {
    AttemptKeys Keys;
    Later Then;
  };
  struct Ready {
    Later Then;
    LoginVerdict Verdict;
  };

  std::uint64_t keyOf(std::string_view kind, std::string_view text) const;
  // The records of the address and of the device cookie or account (either null when its bucket
  // has no room), the address's failures forgotten when its window has passed.
  std::pair<FailureRecord*, FailureRecord*> records(const AttemptKeys& keys, std::int64_t now)
      REQUIRES(mu_);
  // 0 with the verdict on an attempt now, or the key whose checks it must wait for.
  std::uint64_t decide(const AttemptKeys& keys, std::int64_t now, LoginVerdict& verdict)
      REQUIRES(mu_);
  // False when the bounds leave no room for it.
  bool enqueue(std::uint64_t key, Waiter& waiter) REQUIRES(mu_);
  // Decides for the waiters of key, first come first, as long as it has room for them.
  void wake(std::uint64_t key, std::int64_t now, std::vector<Ready>& ready) REQUIRES(mu_);
  void tell(const AttemptKeys& keys, bool right, std::int64_t now) EXCLUDES(mu_);

  std::string key_;
  Mutex mu_;
  FailureTable addresses_ GUARDED_BY(mu_);
  FailureTable accounts_ GUARDED_BY(mu_);
  FailureTable devices_ GUARDED_BY(mu_);
  // Only keys with checks in flight have waiters, so each is woken by a told outcome.
  std::unordered_map<std::uint64_t, std::deque<Waiter>> waiting_ GUARDED_BY(mu_);
  std::size_t waiters_ GUARDED_BY(mu_) = 0;
};
