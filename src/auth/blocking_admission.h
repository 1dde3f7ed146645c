// The limiter's verdict waited for on the calling thread: a stand-in for handlers that cannot yet
// answer later without holding their thread.
#pragma once

#include <cstdint>

#include "auth/login_limiter.h"

// LoginLimiter::admit, returning once the verdict is in: at once, or when the checks ahead of
// the attempt have told their outcomes (on other threads, which a waiting one never holds up).
LoginVerdict admitBlocking(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now);
