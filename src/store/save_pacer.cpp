#include "store/save_pacer.h"

#include <thread>

#include "store/db.h"

SavePacer::Clock::time_point SavePacer::turn(Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (any_ && now < last_) return last_;  // a turn ahead is shared
  if (!any_ || now >= last_ + kGap) {
    any_ = true;
    last_ = now;
    return now;
  }
  last_ += kGap;
  return last_;
}

Error savePaced(ChangeID upTo) {
  static SavePacer pacer;
  const SavePacer::Clock::time_point at = pacer.turn(SavePacer::Clock::now());
  std::this_thread::sleep_until(at);
  // Everyone woken for this turn calls in at once: the first saves for all, as saveDB groups
  // the callers that wait behind a running save.
  return saveDB(upTo);
}
