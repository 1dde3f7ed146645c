// The one log-line format, on standard error:
// "2006/01/02 15:04:05 file.cpp:42: message" in local time.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

// The whole line, without the trailing newline, for a given time and place.
std::string formatLogLine(std::int64_t unixSeconds, std::string_view file, unsigned line,
                          std::string_view message);

// Writes one line to standard error in a single write, so lines of concurrent callers never mix.
void logLine(std::string_view message,
             std::source_location where = std::source_location::current());

// Writes the line and ends the process with status 1.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());
