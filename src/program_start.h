// What both programs (the server and pellomar-admin) take in at their start, and only their
// main functions: the arguments --help and --version, a usage error for anything else, and the
// settings in the environment.
#pragma once

#include <string>
#include <string_view>

struct ProgramUsage {
  std::string_view Program;  // the name --version prints before the version
  std::string_view Line;     // the usage line, with its line break
  std::string_view Help;     // what --help prints after the usage line
};

// The package's version, 1.0.0+git<count>.<hash>, as the build computed it.
std::string_view packageVersion();

// The exit status for a command line that no command of the program took: 0 after printing the
// usage line and help (--help) or the program's name and version (--version) to standard output,
// or 1 when that output failed; 2 after printing the usage line to standard error for any other
// argument, or more than one.
int answerOtherArguments(int argc, const char* const* argv, const ProgramUsage& usage);

// The variable's value, or fallback when it is unset or empty.
std::string envOr(const char* name, const std::string& fallback);
