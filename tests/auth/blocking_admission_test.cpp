#include "auth/blocking_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

// 64 threads at once from one address at one account, each holding its check a moment: the
// attempts beyond the ten checks at once wait on their threads for the outcomes ahead.
TEST(BlockingAdmission, SixtyFourAtOnceWaitForTheOutcomesAhead) {
  constexpr std::int64_t kT = 1000000;
  constexpr int kThreads = 64;
  for (const bool right : {true, false}) {
    LoginLimiter limiter("test key");
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::atomic<int> checking{0};
    std::atomic<int> most{0};
    std::latch start(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
          start.arrive_and_wait();
          LoginVerdict verdict = admitBlocking(limiter, {"A", "anna", true, ""}, kT);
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
        });
      }
    }
    EXPECT_LE(most.load(), 10) << (right ? "right" : "wrong");
    EXPECT_EQ(checked.load(), right ? kThreads : 10) << (right ? "right" : "wrong");
    EXPECT_EQ(refused.load(), right ? 0 : kThreads - 10) << (right ? "right" : "wrong");
  }
}
