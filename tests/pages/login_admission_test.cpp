#include "pages/login.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "support/requests.h"

// 64 threads at once from one address at one account, each holding its check a moment: the
// attempts beyond the ten checks at once are handed their verdicts once the outcomes ahead are
// told, and their threads go on meanwhile.
TEST(LoginAdmission, SixtyFourAtOnceGetTheirVerdictsFromTheOutcomesAhead) {
  constexpr std::int64_t kT = 1000000;
  constexpr int kThreads = 64;
  for (const bool right : {true, false}) {
    LoginLimiter limiter("test key");
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::atomic<int> checking{0};
    std::atomic<int> most{0};
    const auto check = [&](LoginVerdict& verdict) {
      if (!verdict.Check) {
        ++refused;
        return;
      }
      ++checked;
      const int now = ++checking;
      int seen = most.load();
      while (seen < now && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --checking;
      if (right) {
        verdict.Check->right(kT);
      } else {
        verdict.Check->wrong(kT);
      }
    };
    std::latch start(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          // Held by the step, as a handler's state holds its reply.
          auto reply = std::make_shared<TestReply>(testReply());
          whenAdmitted(limiter, {"A", "anna", true, ""}, kT, reply->Sent,
                       [reply, &check](LoginVerdict& verdict) { check(verdict); });
        });
      }
    }
    EXPECT_LE(most.load(), 10) << (right ? "right" : "wrong");
    EXPECT_EQ(checked.load(), right ? kThreads : 10) << (right ? "right" : "wrong");
    EXPECT_EQ(refused.load(), right ? 0 : kThreads - 10) << (right ? "right" : "wrong");
  }
}
