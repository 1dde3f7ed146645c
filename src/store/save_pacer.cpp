#include "store/save_pacer.h"

SavePacer::Clock::time_point SavePacer::turn(Clock::time_point now) {
  if (now < last_) return last_;  // a turn ahead is shared
  last_ = now >= last_ + kGap ? now : last_ + kGap;
  return last_;
}

void SavePacer::started(Clock::time_point now) {
  if (now > last_) last_ = now;
}
