#include "store/save_pacer.h"

SavePacer::Clock::time_point SavePacer::turn(Clock::time_point now) {
  if (now < last_) return last_;  // a turn ahead is shared
  last_ = now >= last_ + kGap ? now : last_ + kGap;
  return last_;
}

void SavePacer::started(Clock::time_point now) {
  if (now > last_) last_ = now;
}

void SteadySaverClock::sleepUntil(Mutex& held, Clock::time_point at, const std::stop_token& stop) {
  held.unlock();
  {
    MutexLock mine(mu_);
    woken_.wait_until(mine, stop, at, [this]() REQUIRES(mu_) { return wakeUp_; });
    wakeUp_ = false;
  }
  held.lock();
}

void SteadySaverClock::wake() {
  {
    MutexLock mine(mu_);
    wakeUp_ = true;
  }
  woken_.notify_all();
}
