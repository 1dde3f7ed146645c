#include "support/pinned_time_zone.h"

#include <cstdlib>
#include <ctime>

PinnedTimeZone::PinnedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

PinnedTimeZone::~PinnedTimeZone() {
  if (saved_) {
    setenv("TZ", saved_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
