#include "auth/login_throttle.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "auth/crypto.h"

namespace {

// A million distinct addresses fit, at 48 bytes each; accounts and devices are far fewer.
constexpr std::size_t kAddressSlots = std::size_t{1} << 20;
constexpr std::size_t kAccountSlots = std::size_t{1} << 14;
constexpr std::size_t kDeviceSlots = std::size_t{1} << 14;

bool holding(const FailureRecord& r, std::int64_t now) { return now < r.HoldUntil; }

void countFailure(FailureRecord& r, std::int64_t now) {
  if (r.Failures < std::numeric_limits<std::uint32_t>::max()) ++r.Failures;
  r.LastFailure = now;
  if (r.Failures < kFreeFailures) return;
  const std::uint32_t doublings = std::min<std::uint32_t>(r.Failures - kFreeFailures, 6);
  r.HoldUntil = now + std::min(kFirstHoldSeconds << doublings, kLongestHoldSeconds);
}

void forgetFailures(FailureRecord& r) {
  r.Failures = 0;
  r.HoldUntil = 0;
}

}  // namespace

LoginThrottle::LoginThrottle(std::string key)
    : key_(std::move(key)),
      addresses_(kAddressSlots),
      accounts_(kAccountSlots),
      devices_(kDeviceSlots) {}

std::uint64_t LoginThrottle::keyOf(std::string_view kind, std::string_view text) const {
  // The kind keeps an account named like a device id from sharing its record.
  const std::string mac = hmacSHA256(key_, std::string(kind) + '\0' + std::string(text));
  std::uint64_t k = 0;
  std::memcpy(&k, mac.data(), sizeof k);
  return k | 1;  // never 0, which marks a free slot
}

FailureRecord& LoginThrottle::address(const LoginAttempt& attempt, std::int64_t now) {
  FailureRecord& r = addresses_.at(keyOf("address", attempt.Address), now, false);
  if (r.Failures > 0 && !holding(r, now) && now - r.LastFailure >= kAddressWindowSeconds) {
    forgetFailures(r);
  }
  return r;
}

FailureRecord& LoginThrottle::own(const LoginAttempt& attempt, std::int64_t now) {
  if (!attempt.Device.empty()) return devices_.at(keyOf("device", attempt.Device), now, false);
  return accounts_.at(keyOf("account", attempt.Account), now, attempt.AccountExists);
}

LoginVerdict LoginThrottle::admit(const LoginAttempt& attempt, std::int64_t now) {
  std::lock_guard lock(mu_);
  FailureRecord& from = address(attempt, now);
  FailureRecord& self = own(attempt, now);
  const bool known = !attempt.Device.empty();
  LoginVerdict verdict;
  verdict.Refused = holding(self, now) || (!known && holding(from, now));
  // Every attempt counts as a failure until its password proves right (succeeded), so that
  // attempts checked at once cannot pass the count together; a refusal counts too, so that a
  // flood that goes on stays refused.
  countFailure(self, now);
  if (!verdict.Refused || !known) countFailure(from, now);
  if (!verdict.Refused) return verdict;
  ++from.UnauditedRefusals;
  if (from.LastRefusalEntry == 0 || now - from.LastRefusalEntry >= kRefusalEntrySeconds) {
    verdict.AuditedRefusals = from.UnauditedRefusals;
    from.UnauditedRefusals = 0;
    from.LastRefusalEntry = now;
  }
  return verdict;
}

void LoginThrottle::succeeded(const LoginAttempt& attempt, std::int64_t now) {
  std::lock_guard lock(mu_);
  forgetFailures(address(attempt, now));
  forgetFailures(own(attempt, now));
}

void LoginThrottle::clear() {
  std::lock_guard lock(mu_);
  addresses_.clear();
  accounts_.clear();
  devices_.clear();
}

std::size_t LoginThrottle::memoryBytes() const {
  std::lock_guard lock(mu_);
  return addresses_.memoryBytes() + accounts_.memoryBytes() + devices_.memoryBytes();
}
