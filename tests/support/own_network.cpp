/*
 * Tells the inner run from the outer by an environment marker and has rerunCurrentTestIn set up
 * the loopback device first.
 */
#include "support/own_network.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kMarker = "PELLOMAR_TEST_IN_OWN_NETWORK";

}  // namespace

bool inOwnNetwork() { return std::getenv(kMarker) != nullptr; }

OwnNetworkRun rerunInOwnNetwork() {
  return rerunCurrentTestIn(
      "unshare -n",
      std::string("ip link set lo up && ip addr add ") + kOwnNetworkAddress + "/32 dev lo",
      kMarker);
}
