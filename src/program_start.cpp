#include "program_start.h"

#include <cstdlib>
#include <iostream>

// The build defines the version on this file alone, so that a new commit recompiles only it.
std::string_view packageVersion() { return PELLOMAR_PACKAGE_VERSION; }

int answerOtherArguments(int argc, const char* const* argv, const ProgramUsage& usage) {
  const std::string_view only = argc == 2 ? argv[1] : "";
  if (only == "--help") {
    std::cout << usage.Line << usage.Help;
  } else if (only == "--version") {
    std::cout << usage.Program << ' ' << packageVersion() << '\n';
  } else {
    std::cerr << usage.Line;
    return 2;
  }
  // Output that did not arrive (a closed pipe, a full disk) must not pass for success.
  return std::cout.flush() ? 0 : 1;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}
