#include "pages/login_admission.h"

#include <memory>
#include <optional>
#include <utility>

void whenAdmitted(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now,
                  const Reply& reply, const std::function<void(LoginVerdict&)>& then) {
  std::optional<LoginVerdict> verdict =
      limiter.admit(attempt, now, [&reply, then](LoginVerdict later) {
        // Shared, since a step is copied and a verdict is not.
        auto kept = std::make_shared<LoginVerdict>(std::move(later));
        reply.resume([kept, then] { then(*kept); });
      });
  if (verdict) then(*verdict);
}
