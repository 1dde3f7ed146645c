#include "command_line.h"

#include <iostream>
#include <string>

#include "version.h"

namespace {

// Output that did not arrive (a closed pipe, a full disk) must not pass for success.
int printed(std::ostream& out) { return out.flush() ? 0 : 1; }

}  // namespace

int answerOtherArguments(int argc, const char* const* argv, const ProgramUsage& usage) {
  const std::string_view only = argc == 2 ? argv[1] : "";
  if (only == "--help") return printed(std::cout << usage.Line << usage.Help);
  if (only == "--version") {
    return printed(std::cout << usage.Program << ' ' << packageVersion() << '\n');
  }
  std::cerr << usage.Line;
  return kBadUsage;
}
