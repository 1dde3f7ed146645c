// Starting a child process for the tests: standard input from /dev/null, standard output and
// error into files, no other descriptor of the test inherited.
#pragma once

#include <sys/types.h>

#include <string>

// posix_spawn of argv[0] with envp in workDir ("" for the test's own), output truncated into
// out and err. 0 and the child's pid, or the error number.
int spawnChild(pid_t& pid, char* const argv[], char* const envp[], const std::string& out,
               const std::string& err, const std::string& workDir = "");
