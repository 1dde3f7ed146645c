/*
 * Tries the wrapper and setup with a harmless command, then starts this same executable under
 * them, filtered to the current test, and collects its exit status and output. Callers must look
 * at SkipReason first, since Status stays 0 when nothing was run.
 */
#include "support/isolated_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

IsolatedRun rerunCurrentTestIn(const std::string& wrapper, const std::string& setup,
                               const char* marker) {
  IsolatedRun run;
  if (geteuid() != 0) {
    run.SkipReason = "needs root for " + wrapper;
    return run;
  }
  const std::string prefix = setup.empty() ? std::string() : setup + " && ";
  if (std::system((wrapper + " sh -c '" + prefix + "true' >/dev/null 2>&1").c_str()) != 0) {
    run.SkipReason = wrapper + " is not available or not permitted here";
    return run;
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  // Resolved here because inside the shell the same link would name the shell.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("pellomar-isolated-" + std::to_string(getpid()));
  // The word after the script becomes its $0, which spares quoting the path inside the script.
  // With exec the test replaces the shell.
  const std::string command = wrapper + " sh -c '" + prefix + marker + "=1 exec \"$0\" " +
                              "--gtest_filter=" + filter + "' '" + self + "' >'" + log.string() +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  // An inner run ended by signal 9 gives 137.
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(log);
  run.Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  if (run.Status == 0 && run.Output.find("[  SKIPPED ]") != std::string::npos) run.Status = 1;
  return run;
}
