// The login limiter's memory under a million distinct addresses: RSS before and after each of
// them has failed once (and then ten times for one in a thousand, so that holds are kept too).
//   throttle_memory [ADDRESSES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "auth/login_limiter.h"

namespace {

long rssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long addresses = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long before = rssKiB();
  LoginLimiter limiter("throttle memory run");
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t now = 1000000;
  long refused = 0;
  for (long i = 0; i < addresses; ++i) {
    const std::string address = "10." + std::to_string(i >> 16) + "." +
                                std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
    const std::string name = "ghost" + std::to_string(i);
    const LoginAttempt attempt{address, name, false, ""};
    const int tries = i % 1000 == 0 ? 11 : 1;
    for (int t = 0; t < tries; ++t) {
      // One after another, so none waits: each is told wrong at once.
      std::optional<LoginVerdict> verdict = limiter.admit(attempt, now, nullptr);
      if (verdict && verdict->Check) {
        verdict->Check->wrong(now);
      } else {
        ++refused;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = rssKiB();
  std::printf(
      "%ld addresses in %.1f s (%.2f us each): RSS %.1f MiB before, %.1f MiB after (+%.1f MiB); "
      "refused %ld\n",
      addresses, seconds, seconds * 1e6 / double(addresses), double(before) / 1024,
      double(after) / 1024, double(after - before) / 1024, refused);
  return 0;
}
