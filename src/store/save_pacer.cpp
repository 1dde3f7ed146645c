#include "store/save_pacer.h"

SavePacer::Clock::time_point SavePacer::turn(Clock::time_point now) {
  MutexLock lock(mu_);
  if (any_ && now < last_) return last_;  // a turn ahead is shared
  if (!any_ || now >= last_ + kGap) {
    any_ = true;
    last_ = now;
    return now;
  }
  last_ += kGap;
  return last_;
}
