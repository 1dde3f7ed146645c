#include "text/time_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

std::int64_t nowUnix() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DisplayTime::DisplayTime(std::int64_t unixSeconds, bool withSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  const int n = std::snprintf(text_, sizeof text_, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday,
                              local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                              local.tm_sec);
  size_ = static_cast<std::size_t>(n) - (withSeconds ? 0 : 3);  // ":05" is always the last
}

DisplayTime shortTime(std::int64_t unixSeconds) { return DisplayTime(unixSeconds, false); }

std::string formatShort(std::int64_t unixSeconds) {
  return std::string(shortTime(unixSeconds).view());
}

std::string formatLong(std::int64_t unixSeconds) {
  return std::string(DisplayTime(unixSeconds, true).view());
}
