// Paces the saves of changes that their senders can cause at will: at most one such save starts a
// second, and the requests that come meanwhile share the next one (Store::applyPaced). The
// store's saver keeps the turns by a SaverClock, which tests replace by one they move by hand.
#pragma once

#include <chrono>
#include <condition_variable>  // std::condition_variable_any
#include <stop_token>

#include "mutex.h"

// The turns of paced saves. Pure: the caller passes the clock, and serialises the calls.
class SavePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kGap = std::chrono::seconds(1);

  // When a caller asking at now may start its save: now when no turn was given within the last
  // kGap, else the next turn, which every caller asking before it shares. Turns are at least
  // kGap apart, so n seconds hold at most n + 1 of them.
  Clock::time_point turn(Clock::time_point now) {
    if (now < last_) return last_;  // a turn ahead is shared
    last_ = now >= last_ + kGap ? now : last_ + kGap;
    return last_;
  }
  // Notes a save that starts at now, whoever asked for it: it counts as a turn, so the next turn
  // given is at least kGap later.
  void started(Clock::time_point now) {
    if (now > last_) last_ = now;
  }

 private:
  // The latest turn given, possibly still ahead; none yet: so long ago that now is a turn.
  Clock::time_point last_ = Clock::time_point::min();
};

// The time the store's saver goes by, and its sleep: the steady clock's, which tests override.
// One per store.
class SaverClock {
 public:
  using Clock = SavePacer::Clock;

  virtual Clock::time_point now() const { return Clock::now(); }
  // Releases held, sleeps until at, a wake() or a stop request, and takes held again. May return
  // early; a wake() since the last sleep ends the next one at once.
  virtual void sleepUntil(Mutex& held, Clock::time_point at, const std::stop_token& stop)
      REQUIRES(held) {
    woken_.wait_until(held, stop, at, [this] { return wakeUp_; });
    wakeUp_ = false;
  }
  // Called holding the mutex that the sleeps are given.
  virtual void wake([[maybe_unused]] Mutex& held) REQUIRES(held) {
    wakeUp_ = true;
    woken_.notify_all();
  }

 private:
  std::condition_variable_any woken_;  // waits on held
  bool wakeUp_ = false;                // guarded by held
};
