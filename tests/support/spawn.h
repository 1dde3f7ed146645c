// Starting a child process for the tests: standard input from /dev/null, standard output and
// error into files, no other descriptor of the test inherited. Also waiting for it to end and
// reading back what it wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// posix_spawn of argv[0] with envp in workDir ("" for the test's own), output truncated into
// out and err. 0 and the child's pid, or the error number.
int spawnChild(pid_t& pid, char* const argv[], char* const envp[], const std::string& out,
               const std::string& err, const std::string& workDir = "");

// The exit status in a waitpid status: the child's own, 128 + signal when a signal ended it,
// -1 otherwise.
int exitStatusOf(int waitStatus);

// Waits at most timeout for the child pid to end and reaps it: its exit status as exitStatusOf
// gives it, or nullopt while it still runs (then it is neither killed nor reaped).
std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds timeout);

// The file's whole content, "" when it cannot be read.
std::string fileText(const std::filesystem::path& path);
