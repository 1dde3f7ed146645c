#include "pages/reset_notes.h"

#include <algorithm>
#include <utility>

#include "auth/crypto.h"

namespace {

std::string digestOf(std::string_view session) {
  SHA256 digest;
  digest.update(session);
  return digest.finish();
}

}  // namespace

void ResetNotes::put(std::string_view session, ResetNote note, Clock::time_point now) {
  std::string key = digestOf(session);
  MutexLock lock(mu_);
  dropExpired(now);
  const auto own = [&key](const Held& held) { return held.Session == key; };
  if (static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), own)) >= kPerSession) {
    held_.erase(std::find_if(held_.begin(), held_.end(), own));
  } else if (held_.size() >= kInAll) {
    held_.erase(held_.begin());
  }
  held_.push_back({std::move(key), std::move(note), now + kLifetime});
}

std::vector<ResetNote> ResetNotes::take(std::string_view session, Clock::time_point now) {
  const std::string key = digestOf(session);
  std::vector<ResetNote> notes;
  MutexLock lock(mu_);
  dropExpired(now);
  const auto own = std::stable_partition(held_.begin(), held_.end(),
                                         [&key](const Held& held) { return held.Session != key; });
  for (auto it = own; it != held_.end(); ++it) notes.push_back(std::move(it->Note));
  held_.erase(own, held_.end());
  return notes;
}

void ResetNotes::dropExpired(Clock::time_point now) {
  held_.erase(held_.begin(), std::find_if(held_.begin(), held_.end(),
                                          [now](const Held& held) { return held.Expires > now; }));
}
