#include "text/time_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

std::tm localParts(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// Two digits; snprintf costs more than the zone conversion itself.
char* two(char* p, int n) {
  *p++ = static_cast<char>('0' + n / 10 % 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}

// As "%04d" writes it: at least four characters, zero-padded after a minus sign. A year beyond 0
// to 9999 is rare enough for snprintf; p has room for the longest, "-2147483648", and its NUL.
char* year(char* p, int y) {
  if (y >= 0 && y <= 9999) return two(two(p, y / 100), y % 100);
  return p + std::snprintf(p, 12, "%04d", y);
}

// "dd.mm.yyyy hh:mm"
char* shortParts(char* p, const std::tm& t) {
  p = two(p, t.tm_mday);
  *p++ = '.';
  p = two(p, t.tm_mon + 1);
  *p++ = '.';
  p = year(p, t.tm_year + 1900);
  *p++ = ' ';
  p = two(p, t.tm_hour);
  *p++ = ':';
  return two(p, t.tm_min);
}

}  // namespace

std::int64_t nowUnix() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DisplayTime shortTime(std::int64_t unixSeconds) {
  DisplayTime out;
  out.size_ = static_cast<std::size_t>(shortParts(out.text_, localParts(unixSeconds)) - out.text_);
  return out;
}

DisplayTime longTime(std::int64_t unixSeconds) {
  const std::tm t = localParts(unixSeconds);
  DisplayTime out;
  char* p = shortParts(out.text_, t);
  *p++ = ':';
  p = two(p, t.tm_sec);
  out.size_ = static_cast<std::size_t>(p - out.text_);
  return out;
}

std::string formatShort(std::int64_t unixSeconds) {
  return std::string(shortTime(unixSeconds).view());
}

std::string formatLong(std::int64_t unixSeconds) {
  return std::string(longTime(unixSeconds).view());
}
