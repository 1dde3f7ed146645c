#include "auth/login_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kT = 1000000;  // any time of the steady clock

enum class Password { Wrong, Right };

// One login after another: admitted or not, and when admitted, its outcome told at once.
struct Step {
  std::int64_t At;
  std::string Address;
  std::string Account;
  std::string Device;  // "" for a client not known for the account
  Password Given;
  bool Refused;
};

std::vector<Step> repeated(int n, Step step) { return std::vector<Step>(std::size_t(n), step); }

// n wrong passwords from addresses prefix0, prefix1, … (or all from one when rotate is false).
std::vector<Step> wrongs(int n, std::int64_t at, const std::string& address,
                         const std::string& account, bool rotate = false,
                         const std::string& device = "") {
  std::vector<Step> steps;
  for (int i = 0; i < n; ++i) {
    steps.push_back({at, rotate ? address + std::to_string(i) : address, account, device,
                     Password::Wrong, false});
  }
  return steps;
}

std::vector<Step> join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

LoginAttempt attemptOf(const Step& s) {
  return {s.Address, s.Account, s.Account == "anna" || s.Account == "bob", s.Device};
}

// The verdict on one attempt, at once or later.
enum class Got { Waiting, Admitted, Refused };

// Attempts at one limiter, each numbered in the order admitted, with the checks they were given.
class Attempts {
 public:
  Attempts() = default;
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;
  // Tells the checks left right until none is left, so that no waiter is woken into a vector
  // being destroyed.
  ~Attempts() {
    for (bool told = true; told;) {
      told = false;
      for (std::size_t n = 0; n < checks_.size(); ++n) {
        if (!checks_[n]) continue;
        tell(n, Password::Right, kT);
        told = true;
      }
    }
  }

  // The number of the new attempt.
  std::size_t admit(const LoginAttempt& attempt, std::int64_t now) {
    const std::size_t n = got_.size();
    got_.push_back(Got::Waiting);
    checks_.emplace_back();
    std::optional<LoginVerdict> verdict =
        limiter_.admit(attempt, now, [this, n](LoginVerdict v) { take(n, std::move(v)); });
    if (verdict) take(n, std::move(*verdict));
    return n;
  }
  std::size_t admit(const LoginAttempt& attempt, std::int64_t now, int times) {
    std::size_t first = got_.size();
    for (int i = 0; i < times; ++i) admit(attempt, now);
    return first;
  }
  void tell(std::size_t n, Password given, std::int64_t now) {
    // Taken out first: telling may wake waiters, which add checks of their own.
    std::optional<LoginCheck> check = std::move(checks_.at(n));
    checks_.at(n).reset();
    ASSERT_TRUE(check.has_value()) << "attempt " << n << " has no check to tell";
    if (given == Password::Right) {
      check->right(now);
    } else {
      check->wrong(now);
    }
  }
  // Drops attempt n's check untold.
  void drop(std::size_t n) { checks_.at(n).reset(); }
  std::size_t count(Got what) const { return std::size_t(std::ranges::count(got_, what)); }
  Got got(std::size_t n) const { return got_.at(n); }

 private:
  void take(std::size_t n, LoginVerdict verdict) {
    got_.at(n) = verdict.Check ? Got::Admitted : Got::Refused;
    if (verdict.Check) checks_.at(n).emplace(std::move(*verdict.Check));
  }

  LoginLimiter limiter_{"test key"};
  std::vector<Got> got_;
  // Declared after the limiter, so that checks left untold go first.
  std::vector<std::optional<LoginCheck>> checks_;
};

}  // namespace

TEST(LoginLimiter, HoldsAddressesAccountsAndDeviceCookiesApart) {
  const Step annaRight{kT, "A", "anna", "", Password::Right, false};
  const auto at = [](Step s, std::int64_t t, const std::string& address, bool refused) {
    s.At = t;
    s.Address = address;
    s.Refused = refused;
    return s;
  };
  // Ten failures from one address under ten unknown names: the address is held, no account.
  std::vector<Step> oneAddress;
  for (int i = 0; i < 10; ++i) {
    oneAddress.push_back({kT, "A", "x" + std::to_string(i), "", Password::Wrong, false});
  }
  const struct {
    const char* Name;
    std::vector<Step> Steps;
  } cases[] = {
      {"nine failures hold nothing",
       join({wrongs(9, kT, "A", "anna"), {at(annaRight, kT, "A", false)}})},
      {"ten from one address hold it, also for the right password and another account",
       join({oneAddress,
             {at(annaRight, kT, "A", true),
              {kT, "A", "bob", "", Password::Right, true},
              at(annaRight, kT, "B", false)}})},
      {"ten at one account from rotating addresses hold it for unknown clients",
       join({wrongs(10, kT, "R", "anna", true),
             {at(annaRight, kT, "B", true), {kT, "B", "bob", "", Password::Right, false}}})},
      {"a known client passes both holds, and its login frees neither the account",
       join({wrongs(10, kT, "A", "anna"),
             {{kT, "A", "anna", "d1", Password::Right, false}, at(annaRight, kT, "B", true)}})},
      {"a known client is held by its own cookie's failures only",
       join({wrongs(10, kT, "A", "anna", false, "d1"),
             {{kT, "A", "anna", "d1", Password::Right, true},
              {kT, "B", "anna", "d2", Password::Right, false},
              at(annaRight, kT, "B", false)}})},
      {"the hold starts at a minute and doubles with each refusal",
       join({wrongs(10, kT, "A", "anna"),
             {at(annaRight, kT + 59, "A", true),   // until kT + 59 + 120
              at(annaRight, kT + 178, "A", true),  // until kT + 178 + 240
              at(annaRight, kT + 417, "A", true),  // until kT + 417 + 480
              at(annaRight, kT + 897, "A", false)}})},
      {"the hold is at most an hour however long the flood",
       join({wrongs(10, kT, "A", "anna"),
             repeated(30, at(annaRight, kT + 1, "A", true)),
             {at(annaRight, kT + 1 + 3599, "A", true),
              at(annaRight, kT + 3600 + 3600, "A", false)}})},
      {"a refusal counts for the address that held it",
       join({oneAddress,
             {{kT + 59, "A", "z", "", Password::Wrong, true},
              {kT + 100, "A", "zz", "", Password::Wrong, true}}})},
      {"a failure after the hold doubles it again",
       join({wrongs(10, kT, "A", "anna"),
             wrongs(1, kT + 60, "A", "anna"),
             {at(annaRight, kT + 60 + 119, "A", true)}})},
      {"an address forgets its failures fifteen quiet minutes after the last",
       join({std::vector<Step>(oneAddress.begin(), oneAddress.begin() + 9),
             wrongs(1, kT + 900, "A", "y"),
             {at(annaRight, kT + 900, "A", false)}})},
      {"nor while a hold outlasts the fifteen minutes",
       join({oneAddress,
             repeated(4, {kT, "A", "y", "", Password::Wrong, true}),  // held until kT + 960
             {at(annaRight, kT + 901, "A", true)}})},
      {"within fifteen minutes it does not",
       join({std::vector<Step>(oneAddress.begin(), oneAddress.begin() + 9),
             wrongs(1, kT + 899, "A", "y"),
             {at(annaRight, kT + 899, "A", true)}})},
      {"an account counts consecutive failures however far apart",
       join({wrongs(9, kT, "R", "anna", true),
             wrongs(1, kT + 86400, "S", "anna"),
             {at(annaRight, kT + 86400, "B", true)}})},
      {"a login resets its address and account", join({wrongs(9, kT, "A", "anna"),
                                                       {at(annaRight, kT, "A", false)},
                                                       wrongs(9, kT, "A", "anna"),
                                                       {at(annaRight, kT, "A", false)}})},
  };
  for (const auto& c : cases) {
    Attempts run;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      const std::size_t n = run.admit(attemptOf(s), s.At);
      EXPECT_EQ(run.got(n), s.Refused ? Got::Refused : Got::Admitted)
          << c.Name << ", step " << i << " (" << s.Address << ", " << s.Account << ", at +"
          << s.At - kT << ")";
      if (run.got(n) == Got::Admitted) run.tell(n, s.Given, s.At);
    }
  }
}

// Checks at once: no more for one key than its failures left before the hold; the next attempts
// wait for the outcomes ahead of them, which admit or refuse them.
TEST(LoginLimiter, AttemptsBeyondTheFailuresLeftWaitForTheOutcomesAhead) {
  const LoginAttempt anna{"A", "anna", true, ""};
  {
    Attempts run;  // 64 right passwords at once: ten checked, then each outcome lets one more in
    run.admit(anna, kT, 64);
    EXPECT_EQ(run.count(Got::Admitted), 10u);
    EXPECT_EQ(run.count(Got::Waiting), 54u);
    for (std::size_t n = 0; n < 64; ++n) run.tell(n, Password::Right, kT);
    EXPECT_EQ(run.count(Got::Admitted), 64u);
  }
  {
    Attempts run;  // 64 wrong ones: ten checked, then the hold refuses the rest
    run.admit(anna, kT, 64);
    for (std::size_t n = 0; n < 9; ++n) run.tell(n, Password::Wrong, kT);
    EXPECT_EQ(run.count(Got::Refused), 0u) << "nine failures hold nothing";
    EXPECT_EQ(run.count(Got::Admitted), 10u) << "each outcome frees a place it takes as a failure";
    run.tell(9, Password::Wrong, kT);
    EXPECT_EQ(run.count(Got::Refused), 54u);
    // Each refusal counted for the doubling: the hold is an hour now.
    EXPECT_EQ(run.got(run.admit(anna, kT + 3599)), Got::Refused);
  }
  {
    Attempts run;  // seven failures leave three at once
    for (int i = 0; i < 7; ++i) run.tell(run.admit(anna, kT), Password::Wrong, kT);
    const std::size_t first = run.admit(anna, kT, 4);
    EXPECT_EQ(run.got(first + 2), Got::Admitted);
    EXPECT_EQ(run.got(first + 3), Got::Waiting);
    run.tell(first, Password::Right, kT);
    EXPECT_EQ(run.got(first + 3), Got::Admitted);
  }
  {
    Attempts run;  // once the hold is over: one check at a time
    for (int i = 0; i < 10; ++i) run.tell(run.admit(anna, kT), Password::Wrong, kT);
    const std::size_t first = run.admit(anna, kT + 60, 2);
    EXPECT_EQ(run.got(first), Got::Admitted);
    EXPECT_EQ(run.got(first + 1), Got::Waiting);
    run.tell(first, Password::Wrong, kT + 60);
    EXPECT_EQ(run.got(first + 1), Got::Refused);
  }
  {
    Attempts run;  // full at the account, not at the address: waits there, then for the address
    const std::size_t byOthers = run.admit({"B", "anna", true, ""}, kT, 10);
    const std::size_t fromA = run.admit({"A", "bob", true, ""}, kT, 10);
    const std::size_t late = run.admit(anna, kT);
    EXPECT_EQ(run.got(late), Got::Waiting);
    run.tell(byOthers, Password::Right, kT);
    EXPECT_EQ(run.got(late), Got::Waiting) << "its address is full now";
    run.tell(fromA, Password::Right, kT);
    EXPECT_EQ(run.got(late), Got::Admitted);
  }
  {
    Attempts run;  // a known client waits for its own cookie's checks only
    const std::size_t held = run.admit(anna, kT, 10);
    const LoginAttempt known{"A", "anna", true, "d1"};
    const std::size_t first = run.admit(known, kT, 11);
    EXPECT_EQ(run.got(first + 9), Got::Admitted);
    EXPECT_EQ(run.got(first + 10), Got::Waiting);
    run.tell(held, Password::Wrong, kT);
    EXPECT_EQ(run.got(first + 10), Got::Waiting) << "not woken by an address's outcome";
    run.tell(first, Password::Right, kT);
    EXPECT_EQ(run.got(first + 10), Got::Admitted);
  }
  {
    Attempts run;  // a check dropped untold counts as a wrong password
    for (int i = 0; i < 9; ++i) run.tell(run.admit(anna, kT), Password::Wrong, kT);
    const std::size_t first = run.admit(anna, kT, 2);
    run.drop(first);
    EXPECT_EQ(run.got(first + 1), Got::Refused);
  }
}

TEST(LoginLimiter, BoundsItsWaitersAndRefusesBeyondThemWithoutAFailure) {
  Attempts run;
  const LoginAttempt anna{"A", "anna", true, ""};
  const std::size_t first = run.admit(anna, kT, 10 + int(kWaitersPerKey) + 1);
  EXPECT_EQ(run.count(Got::Waiting), kWaitersPerKey);
  EXPECT_EQ(run.got(first + 10 + kWaitersPerKey), Got::Refused);
  // Beyond the waiters in all: addresses of their own, each with its checks full.
  const int addresses = int(kWaitersInAll / kWaitersPerKey);
  for (int a = 0; a < addresses && run.count(Got::Waiting) < kWaitersInAll; ++a) {
    const std::size_t room = std::min(kWaitersPerKey, kWaitersInAll - run.count(Got::Waiting));
    run.admit({"B" + std::to_string(a), "x" + std::to_string(a), false, ""}, kT, 10 + int(room));
  }
  ASSERT_EQ(run.count(Got::Waiting), kWaitersInAll);
  const std::size_t over = run.admit({"C", "y", false, ""}, kT, 11);
  EXPECT_EQ(run.got(over + 10), Got::Refused);
  EXPECT_EQ(run.count(Got::Refused), 2u);
  // Neither refusal counted as a failure: nine wrong passwords still hold nothing.
  for (std::size_t n = first; n < first + 9; ++n) run.tell(n, Password::Wrong, kT);
  EXPECT_EQ(run.count(Got::Refused), 2u);
}

// Each App (a test builds its own) starts with a fresh limiter that shares no record.
TEST(LoginLimiter, AFreshLimiterHoldsNothing) {
  const LoginAttempt attempt{"A", "anna", true, ""};
  Attempts run;
  for (int i = 0; i < 10; ++i) run.tell(run.admit(attempt, kT), Password::Wrong, kT);
  ASSERT_EQ(run.got(run.admit(attempt, kT)), Got::Refused);
  Attempts fresh;
  EXPECT_EQ(fresh.got(fresh.admit(attempt, kT)), Got::Admitted);
}
