// The clock and the two display formats, in the server's local time zone.
#pragma once

#include <cstdint>
#include <string>

std::int64_t nowUnix();

// Seconds of the steady clock, for spans that a change of the wall clock must not move.
std::int64_t steadySeconds();

// "02.01.2006 15:04"
std::string formatShort(std::int64_t unixSeconds);

// "02.01.2006 15:04:05", used only for audit rows.
std::string formatLong(std::int64_t unixSeconds);
