/*
 * Builds the complete line as text before any of it is written: formatLogLine makes the text,
 * logLine adds the newline and hands it over in one writeAll call, and fatal logs the same way
 * before ending the process.
 */
#include "log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "write_all.h"

std::string formatLogLine(std::int64_t unixSeconds, std::string_view file, unsigned line,
                          std::string_view message) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // Keeps what follows the last slash, so "src/pages/login.cpp" logs as "login.cpp"; a path
  // without one stays whole.
  const std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string out = stamp;
  out += file;
  out += ':';
  out += std::to_string(line);
  out += ": ";
  out += message;
  return out;
}

void logLine(std::string_view message, std::source_location where) {
  std::string text = formatLogLine(static_cast<std::int64_t>(std::time(nullptr)), where.file_name(),
                                   where.line(), message);
  text += '\n';
  (void)writeAll(STDERR_FILENO, text);  // where the log cannot be written, nothing can be told
}

void fatal(std::string_view message, std::source_location where) {
  logLine(message, where);
  // Runs no atexit handlers and no destructors of static objects.
  std::_Exit(1);
}
