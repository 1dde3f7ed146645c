#include "auth/login_limiter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <utility>

#include "auth/crypto.h"

namespace {

// Failures allowed before a hold; each further one doubles the hold, from the first to the
// longest. An address's failures are forgotten a window after its last one, once no hold runs.
constexpr std::uint32_t kFreeFailures = 10;
constexpr std::int64_t kFirstHoldSeconds = 60;
constexpr std::int64_t kLongestHoldSeconds = 3600;
constexpr std::int64_t kAddressWindowSeconds = 900;

// A million distinct addresses fit, at 24 bytes each; accounts and devices are far fewer.
constexpr std::size_t kAddressSlots = std::size_t{1} << 20;
constexpr std::size_t kAccountSlots = std::size_t{1} << 14;
constexpr std::size_t kDeviceSlots = std::size_t{1} << 14;

bool held(const FailureRecord& r, std::int64_t now) {
  if (r.Failures < kFreeFailures) return false;
  const std::uint32_t doublings = std::min<std::uint32_t>(r.Failures - kFreeFailures, 6);
  return now < r.LastFailure + std::min(kFirstHoldSeconds << doublings, kLongestHoldSeconds);
}

void countFailure(FailureRecord& r, std::int64_t now) {
  if (r.Failures < std::numeric_limits<std::uint32_t>::max()) ++r.Failures;
  r.LastFailure = now;
}

// Whether one more check may run on r: as many at once as failures are left before its hold, so
// that checks at once cannot pass the count together, and one at a time once none are left.
bool hasRoom(const FailureRecord& r) {
  return r.Checking < (r.Failures < kFreeFailures ? kFreeFailures - r.Failures : 1);
}

}  // namespace

FailureTable::FailureTable(std::size_t slots)
    : buckets_(slots / kWays + (slots % kWays != 0 ? 1 : 0)),
      slots_(static_cast<FailureRecord*>(std::calloc(buckets_ * kWays, sizeof(FailureRecord)))) {
  if (!slots_) throw std::bad_alloc();
}

FailureRecord* FailureTable::at(std::uint64_t key, std::int64_t now, bool pinned) {
  const std::span bucket(&slots_[(key % buckets_) * kWays], kWays);
  for (FailureRecord& r : bucket) {
    if (r.Key == key) {
      r.Pinned = r.Pinned || pinned;
      return &r;
    }
  }
  // The record least worth keeping; a free slot, all zeros, is worth no more than any.
  FailureRecord& victim = *std::ranges::min_element(bucket, {}, [now](const FailureRecord& r) {
    return std::tuple(r.Checking > 0, r.Pinned, held(r, now), r.Failures, r.LastFailure);
  });
  // Its checks' outcomes are still to be counted on it.
  if (victim.Checking > 0) return nullptr;
  victim = FailureRecord{key, 0, 0, 0, pinned};
  return &victim;
}

LoginCheck::LoginCheck(LoginCheck&& other) noexcept
    : limiter_(std::exchange(other.limiter_, nullptr)),
      keys_(other.keys_),
      admittedAt_(other.admittedAt_) {}

LoginCheck::~LoginCheck() {
  // An outcome never told proves no password right.
  tell(false, admittedAt_);
}

void LoginCheck::tell(bool right, std::int64_t now) {
  if (limiter_ != nullptr) std::exchange(limiter_, nullptr)->tell(keys_, right, now);
}

LoginLimiter::LoginLimiter(std::string key)
    : key_(std::move(key)),
      addresses_(kAddressSlots),
      accounts_(kAccountSlots),
      devices_(kDeviceSlots) {}

std::uint64_t LoginLimiter::keyOf(std::string_view kind, std::string_view text) const {
  // The kind keeps an account named like a device id from sharing its record.
  const std::string mac = hmacSHA256(key_, std::string(kind) + '\0' + std::string(text));
  std::uint64_t k = 0;
  std::memcpy(&k, mac.data(), sizeof k);
  return k | 1;  // never 0, which marks a free slot
}

std::pair<FailureRecord*, FailureRecord*> LoginLimiter::records(const AttemptKeys& keys,
                                                                std::int64_t now) {
  FailureRecord* from = addresses_.at(keys.Address, now, false);
  if (from != nullptr && !held(*from, now) && now - from->LastFailure >= kAddressWindowSeconds) {
    from->Failures = 0;
  }
  if (keys.Known) return {from, devices_.at(keys.Own, now, false)};
  return {from, accounts_.at(keys.Own, now, keys.AccountExists)};
}

std::uint64_t LoginLimiter::decide(const AttemptKeys& keys, std::int64_t now,
                                   LoginVerdict& verdict) {
  const auto [from, self] = records(keys, now);
  // A bucket full of records with checks in flight has no room for one more.
  if (from == nullptr || self == nullptr) return 0;
  if (held(*self, now) || (!keys.Known && held(*from, now))) {
    // So that a flood that goes on stays refused; a known client's cookie alone answers for it.
    countFailure(*self, now);
    if (!keys.Known) countFailure(*from, now);
    return 0;
  }
  if (!hasRoom(*self)) return keys.Own;
  if (!keys.Known && !hasRoom(*from)) return keys.Address;
  ++self->Checking;
  if (!keys.Known) ++from->Checking;
  verdict.Check.emplace(LoginCheck(*this, keys, now));
  return 0;
}

bool LoginLimiter::enqueue(std::uint64_t key, Waiter& waiter) {
  std::deque<Waiter>& queue = waiting_[key];
  if (queue.size() >= kWaitersPerKey || waiters_ >= kWaitersInAll) {
    if (queue.empty()) waiting_.erase(key);
    return false;
  }
  queue.push_back(std::move(waiter));
  ++waiters_;
  return true;
}

std::optional<LoginVerdict> LoginLimiter::admit(const LoginAttempt& attempt, std::int64_t now,
                                                Later later) {
  const bool known = !attempt.Device.empty();
  const AttemptKeys keys{
      keyOf("address", attempt.Address),
      known ? keyOf("device", attempt.Device) : keyOf("account", attempt.Account), known,
      attempt.AccountExists};
  MutexLock lock(mu_);
  LoginVerdict verdict;
  const std::uint64_t waitOn = decide(keys, now, verdict);
  if (waitOn == 0) return verdict;
  if (Waiter waiter{keys, std::move(later)}; !enqueue(waitOn, waiter)) return LoginVerdict{};
  return std::nullopt;
}

void LoginLimiter::wake(std::uint64_t key, std::int64_t now, std::vector<Ready>& ready) {
  const auto found = waiting_.find(key);
  if (found == waiting_.end()) return;
  std::deque<Waiter>& queue = found->second;
  while (!queue.empty()) {
    // Room for the verdict first, so that nothing throws once the decision has changed a record.
    Ready& next = ready.emplace_back();
    const std::uint64_t waitOn = decide(queue.front().Keys, now, next.Verdict);
    if (waitOn == key) {
      ready.pop_back();
      break;
    }
    if (waitOn != 0 && enqueue(waitOn, queue.front())) {
      ready.pop_back();
    } else {
      next.Then = std::move(queue.front().Then);
    }
    queue.pop_front();
    --waiters_;
  }
  if (queue.empty()) waiting_.erase(key);
}

void LoginLimiter::tell(const AttemptKeys& keys, bool right, std::int64_t now) {
  // Declared first, so that the verdicts (and checks left untold among them) go after the lock.
  std::vector<Ready> ready;
  {
    MutexLock lock(mu_);
    const auto [from, self] = records(keys, now);
    if (self != nullptr && self->Checking > 0) --self->Checking;
    if (from != nullptr && !keys.Known && from->Checking > 0) --from->Checking;
    for (FailureRecord* r : {self, from}) {
      if (r != nullptr && right) r->Failures = 0;
      if (r != nullptr && !right) countFailure(*r, now);
    }
    wake(keys.Own, now, ready);
    wake(keys.Address, now, ready);
  }
  for (Ready& r : ready) r.Then(std::move(r.Verdict));
}
