// The login limiter's verdict for a handler that answers through a Reply: an attempt that waits
// for the checks ahead of it holds no thread meanwhile.
#pragma once

#include <cstdint>
#include <functional>

#include "auth/login_limiter.h"
#include "server/http.h"

// LoginLimiter::admit on attempt at now, with then called on the verdict: at once, or, when the
// attempt waits, on a thread of the kind that handed over reply's request (Reply::resume), never
// on the thread that told an outcome ahead of it. reply must outlive that call: then holds it.
void whenAdmitted(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now,
                  const Reply& reply, const std::function<void(LoginVerdict&)>& then);
