#include "text/time_format.h"

#include <cstdio>
#include <ctime>

namespace {

std::tm localParts(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

std::int64_t nowUnix() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string formatShort(std::int64_t unixSeconds) {
  const std::tm t = localParts(unixSeconds);
  char out[64];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min);
  return out;
}

std::string formatLong(std::int64_t unixSeconds) {
  const std::tm t = localParts(unixSeconds);
  char out[64];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return out;
}
