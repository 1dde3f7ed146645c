// Tests that must listen on every interface run in a network namespace of their own, so that
// nothing they open is reachable from outside:
//
//   TEST(Suite, Name) {
//     if (!inOwnNetwork()) {
//       const OwnNetworkRun run = rerunInOwnNetwork();
//       if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
//       EXPECT_EQ(run.Status, 0) << run.Output;
//       return;
//     }
//     ... listen on ":8080", connect to 127.0.0.1, ::1 and kOwnNetworkAddress ...
//   }
#pragma once

#include <string>

#include "support/isolated_run.h"

// An address on the namespace's loopback device besides 127.0.0.1 and ::1.
inline constexpr const char* kOwnNetworkAddress = "10.213.7.1";

// Whether this process is the run inside the namespace.
bool inOwnNetwork();

using OwnNetworkRun = IsolatedRun;

// Runs the current test once more, alone, in a fresh network namespace with the loopback device
// up (needs root and `unshare -n` with iproute2's `ip`).
OwnNetworkRun rerunInOwnNetwork();
