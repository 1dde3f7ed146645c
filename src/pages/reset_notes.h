// The passwords of resets made on the user list, kept in memory to be shown once to the session
// that made them: the admin's screen is how they are handed on, not a file or a log.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mutex.h"

struct ResetNote {
  std::string Username;
  std::string Password;
};

// Pure but for its lock: the caller passes the clock. A session is named by its cookie's exact
// value, of which only a digest is kept: another session of the same admin, whose cookie differs,
// sees nothing.
class ResetNotes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLifetime = std::chrono::minutes(5);
  // Only admins make notes, and each takes its own at the next list; beyond these the oldest go.
  static constexpr std::size_t kPerSession = 8;
  static constexpr std::size_t kInAll = 64;

  // Keeps note for session until now + kLifetime.
  void put(std::string_view session, ResetNote note, Clock::time_point now) EXCLUDES(mu_);
  // The session's notes that have not expired at now, oldest first, and forgets them.
  std::vector<ResetNote> take(std::string_view session, Clock::time_point now) EXCLUDES(mu_);

 private:
  struct Held {
    std::string Session;  // SHA-256 of the cookie value
    ResetNote Note;
    Clock::time_point Expires;
  };
  void dropExpired(Clock::time_point now) REQUIRES(mu_);

  Mutex mu_;
  // In the order put; all live equally long, so the expired ones lead.
  std::vector<Held> held_ GUARDED_BY(mu_);
};
