#include "text/time_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Two digits by hand: with snprintf the big dashboard takes a fifth longer to make.
char* two(char* p, int n) {
  *p++ = static_cast<char>('0' + n / 10 % 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}

}  // namespace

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
  char* p = two(text_, local.tm_mday);
  *p++ = '.';
  p = two(p, local.tm_mon + 1);
  *p++ = '.';
  // As "%04d" writes it; a year beyond 0 to 9999 is rare enough for snprintf.
  const int year = local.tm_year + 1900;
  p = year >= 0 && year <= 9999 ? two(two(p, year / 100), year % 100)
                                : p + std::snprintf(p, 12, "%04d", year);
  *p++ = ' ';
  p = two(p, local.tm_hour);
  *p++ = ':';
  p = two(p, local.tm_min);
  if (withSeconds) {
    *p++ = ':';
    p = two(p, local.tm_sec);
  }
  size_ = static_cast<std::size_t>(p - text_);
}

DisplayTime shortTime(std::int64_t unixSeconds) { return DisplayTime(unixSeconds, false); }

std::string formatShort(std::int64_t unixSeconds) {
  return std::string(shortTime(unixSeconds).view());
}

std::string formatLong(std::int64_t unixSeconds) {
  return std::string(DisplayTime(unixSeconds, true).view());
}
