// A realistic store for benchmarks: 1000 reports (2 reasons each, 80% confirmed), 5000 audit
// entries and 20 users with real password hashes.
#pragma once

#include <string>

#include "store/records.h"

inline constexpr int kFixtureUsers = 20;

// The password of fixture user i (0-based); user 0 is an admin named "admin".
std::string fixtureUserName(int i);
std::string fixturePassword(int i);

DB makeFixture();
