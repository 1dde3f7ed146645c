// The clock and the two display formats, in the server's local time zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Now in Unix seconds.
std::int64_t nowUnix();

// Seconds of the steady clock, for spans that a change of the wall clock must not move.
std::int64_t steadySeconds();

// A formatted time in a buffer of its own, so pages can write many without allocating:
// "02.01.2006 15:04", withSeconds "02.01.2006 15:04:05".
class DisplayTime {
 public:
  DisplayTime(std::int64_t unixSeconds, bool withSeconds);
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[32];  // the longest: a ten-digit year with its sign
  std::size_t size_ = 0;
};

// "02.01.2006 15:04"
DisplayTime shortTime(std::int64_t unixSeconds);
std::string formatShort(std::int64_t unixSeconds);

// "02.01.2006 15:04:05", used only for audit rows.
std::string formatLong(std::int64_t unixSeconds);
