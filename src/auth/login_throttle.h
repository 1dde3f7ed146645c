// Holds back password guessing: failures counted per address, per account and per device cookie,
// in memory only. Pure but for its lock: the caller passes the clock's seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "auth/failure_table.h"

// Failures allowed before a hold; each further one doubles the hold, from the first to the
// longest.
inline constexpr std::uint32_t kFreeFailures = 10;
inline constexpr std::int64_t kFirstHoldSeconds = 60;
inline constexpr std::int64_t kLongestHoldSeconds = 3600;
// An address's failures are forgotten this long after its last one, once no hold runs.
inline constexpr std::int64_t kAddressWindowSeconds = 900;
// A held address's refusals are audited at most once in this time.
inline constexpr std::int64_t kRefusalEntrySeconds = 900;

struct LoginAttempt {
  std::string_view Address;  // as the audit log records it
  std::string_view Account;  // the name tried
  bool AccountExists = false;
  // The id of the request's valid device cookie for Account, or empty: the client is not known.
  std::string_view Device;
};

struct LoginVerdict {
  bool Refused = false;
  // For a refusal to audit: how many refusals from its address the entry stands for (this one
  // included); 0 when none is to be written now.
  std::uint32_t AuditedRefusals = 0;
};

// Thread-safe; every call takes its own lock.
class LoginThrottle {
 public:
  // key keeps the table's buckets unguessable, so nobody can aim keys at one record's bucket.
  explicit LoginThrottle(std::string key);

  // Whether the password of attempt may be checked at now. A client known for the account is
  // refused while its device cookie is held; any other while its address or the account is
  // held. Counts the attempt as a failure until succeeded says otherwise: for the device cookie
  // of a known client or else the account, and for the address (but for a known client's
  // refusal, which its cookie alone answers for).
  LoginVerdict admit(const LoginAttempt& attempt, std::int64_t now);
  // The right password: forgets the failures of the address, and of the device cookie of a known
  // client or else the account (a member's own logins do not free an account under attack).
  void succeeded(const LoginAttempt& attempt, std::int64_t now);

  void clear();
  std::size_t memoryBytes() const;

 private:
  std::uint64_t keyOf(std::string_view kind, std::string_view text) const;
  FailureRecord& address(const LoginAttempt& attempt, std::int64_t now);
  FailureRecord& own(const LoginAttempt& attempt, std::int64_t now);

  std::string key_;
  mutable std::mutex mu_;
  FailureTable addresses_;  // guarded by mu_
  FailureTable accounts_;   // guarded by mu_
  FailureTable devices_;    // guarded by mu_
};
