#include "auth/blocking_admission.h"

#include <future>
#include <memory>
#include <optional>
#include <utility>

LoginVerdict admitBlocking(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now) {
  auto promise = std::make_shared<std::promise<LoginVerdict>>();
  std::future<LoginVerdict> later = promise->get_future();
  std::optional<LoginVerdict> verdict =
      limiter.admit(attempt, now, [promise](LoginVerdict v) { promise->set_value(std::move(v)); });
  if (verdict) return std::move(*verdict);
  return later.get();
}
