// Paces the saves of audit entries that anyone can cause (logins that prove no account): at most
// one such save starts a second, and the requests that come meanwhile share the next one.
#pragma once

#include <chrono>
#include <mutex>

#include "error.h"
#include "store/change_id.h"

// The turns of paced saves. Pure but for its lock: the caller passes the clock.
class SavePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kGap = std::chrono::seconds(1);

  // When a caller asking at now may start its save: now when no turn was given within the last
  // kGap, else the next turn, which every caller asking before it shares. Turns are at least
  // kGap apart, so n seconds hold at most n + 1 of them.
  Clock::time_point turn(Clock::time_point now);

 private:
  std::mutex mu_;
  Clock::time_point last_{};  // guarded by mu_: the latest turn given, possibly still ahead
  bool any_ = false;          // guarded by mu_
};

// Returns once a save holding change upTo has ended, with its error, as saveDB does; but it
// starts its save only at its pacer's turn, by then often covered by a save that another paced
// caller or a member started. Caller does not hold dbMu.
Error savePaced(ChangeID upTo);
