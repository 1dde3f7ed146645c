#include "program_start.h"

#include <cstdlib>
#include <iostream>

namespace {

// Output that did not arrive (a closed pipe, a full disk) must not pass for success.
int printed(std::ostream& out) { return out.flush() ? 0 : 1; }

}  // namespace

// The build defines the version on this file alone, so that a new commit recompiles only it.
std::string_view packageVersion() { return PELLOMAR_PACKAGE_VERSION; }

int answerOtherArguments(int argc, const char* const* argv, const ProgramUsage& usage) {
  const std::string_view only = argc == 2 ? argv[1] : "";
  if (only == "--help") return printed(std::cout << usage.Line << usage.Help);
  if (only == "--version") {
    return printed(std::cout << usage.Program << ' ' << packageVersion() << '\n');
  }
  std::cerr << usage.Line;
  return kBadUsage;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}
