#include "auth/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kT = 1000000;  // any time of the steady clock

enum class Password { Wrong, Right };

// One login: admitted or not, and when admitted with the right password, told the throttle.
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

}  // namespace

TEST(LoginThrottle, HoldsAddressesAccountsAndDeviceCookiesApart) {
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
    LoginThrottle throttle("test key");
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& s = c.Steps[i];
      const LoginAttempt attempt = attemptOf(s);
      const bool refused = throttle.admit(attempt, s.At).Refused;
      EXPECT_EQ(refused, s.Refused) << c.Name << ", step " << i << " (" << s.Address << ", "
                                    << s.Account << ", at +" << s.At - kT << ")";
      if (!refused && s.Given == Password::Right) throttle.succeeded(attempt, s.At);
    }
  }
}

TEST(LoginThrottle, AHeldAddressIsAuditedOnceInFifteenMinutesWithTheRefusalsSince) {
  LoginThrottle throttle("test key");
  const LoginAttempt attempt{"A", "anna", true, ""};
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(throttle.admit(attempt, kT).Refused);
  const struct {
    std::int64_t At;
    std::uint32_t Audited;
  } refusals[] = {
      {kT, 1}, {kT + 1, 0}, {kT + 2, 0}, {kT + 400, 0}, {kT + 900, 4}, {kT + 901, 0},
  };
  for (const auto& r : refusals) {
    const LoginVerdict verdict = throttle.admit(attempt, r.At);
    EXPECT_TRUE(verdict.Refused) << "at +" << r.At - kT;
    EXPECT_EQ(verdict.AuditedRefusals, r.Audited) << "at +" << r.At - kT;
  }
  // Another address that the held account refuses has an entry of its own.
  EXPECT_EQ(throttle.admit({"B", "anna", true, ""}, kT + 901).AuditedRefusals, 1u);
}

TEST(LoginThrottle, ClearForgetsEverything) {
  LoginThrottle throttle("test key");
  const LoginAttempt attempt{"A", "anna", true, ""};
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(throttle.admit(attempt, kT).Refused);
  ASSERT_TRUE(throttle.admit(attempt, kT).Refused);
  throttle.clear();
  EXPECT_FALSE(throttle.admit(attempt, kT).Refused);
}
