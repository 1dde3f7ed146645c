#include "support/own_network.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kMarker = "PELLOMAR_TEST_IN_OWN_NETWORK";

}  // namespace

bool inOwnNetwork() { return std::getenv(kMarker) != nullptr; }

OwnNetworkRun rerunInOwnNetwork() {
  OwnNetworkRun run;
  if (geteuid() != 0) {
    run.SkipReason = "needs root to make a private network namespace";
    return run;
  }
  if (std::system("unshare -n ip link set lo up >/dev/null 2>&1") != 0) {
    run.SkipReason = "unshare -n with ip link is not available or not permitted here";
    return run;
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("pellomar-netns-" + std::to_string(getpid()));
  const std::string command = std::string("unshare -n sh -c 'ip link set lo up && ip addr add ") +
                              kOwnNetworkAddress + "/32 dev lo && " + kMarker + "=1 exec \"$0\" " +
                              "--gtest_filter=" + filter + "' '" + self + "' >'" + log.string() +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(log);
  run.Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  // A skip inside counts as a failure: the namespace is there, so the test must run.
  if (run.Status == 0 && run.Output.find("[  SKIPPED ]") != std::string::npos) run.Status = 1;
  return run;
}
