// Paces the saves of changes that their senders can cause at will (audit entries of logins that
// prove no account and of requests that change nothing): at most one such save starts a second,
// and the requests that come meanwhile share the next one (Store::apply with a pacer).
#pragma once

#include <chrono>

#include "mutex.h"

// The turns of paced saves. Pure but for its lock: the caller passes the clock.
class SavePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kGap = std::chrono::seconds(1);

  // When a caller asking at now may start its save: now when no turn was given within the last
  // kGap, else the next turn, which every caller asking before it shares. Turns are at least
  // kGap apart, so n seconds hold at most n + 1 of them.
  Clock::time_point turn(Clock::time_point now) EXCLUDES(mu_);

 private:
  Mutex mu_;
  // The latest turn given, possibly still ahead; none yet: so long ago that now is a turn.
  Clock::time_point last_ GUARDED_BY(mu_) = Clock::time_point::min();
};
