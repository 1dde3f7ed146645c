#include "text/time_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

std::string format(std::int64_t unixSeconds, bool withSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];  // the longest: a ten-digit year with its sign
  const int n = std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday,
                              local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                              local.tm_sec);
  return {text, static_cast<std::size_t>(n) - (withSeconds ? 0 : 3)};  // ":05" is always the last
}

}  // namespace

std::int64_t nowUnix() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string formatShort(std::int64_t unixSeconds) { return format(unixSeconds, false); }

std::string formatLong(std::int64_t unixSeconds) { return format(unixSeconds, true); }
