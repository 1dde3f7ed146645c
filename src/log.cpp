#include "log.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "write_all.h"

std::string formatLogLine(std::int64_t unixSeconds, std::string_view file, unsigned line,
                          std::string_view message) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  file.remove_prefix(file.find_last_of('/') + 1);  // npos + 1 is 0
  return stamp + std::string(file) + ':' + std::to_string(line) + ": " + std::string(message);
}

void logLine(std::string_view message, std::source_location where) {
  const std::string text =
      formatLogLine(std::time(nullptr), where.file_name(), where.line(), message);
  const std::string_view line[] = {text, "\n"};
  (void)writeAll(STDERR_FILENO, line);  // where the log cannot be written, nothing can be told
}

void fatal(std::string_view message, std::source_location where) {
  logLine(message, where);
  // Runs no atexit handlers and no destructors of static objects.
  std::_Exit(1);
}
