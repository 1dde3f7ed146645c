// Which open connections the cap may close for a new one, in the order they began to wait.
#pragma once

#include <array>
#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>

#include "mutex.h"

// What a connection waits for, as the cap sees it.
enum class Standing {
  Busy,        // its request is handled, or its answer is written without waiting: never closed
  Unfinished,  // accepted, or in the middle of a header or body
  Idle,        // kept alive between requests
  Sending,     // its answer waits for the client to take more
};

// An answer Sending that took less than kSlowAnswerBytes in the last kSlowAnswerWindow counts
// as stalled: the cap may close it.
inline constexpr std::size_t kSlowAnswerBytes = 1024;
inline constexpr std::chrono::seconds kSlowAnswerWindow{1};

// A connection's entry, guarded by the registry's lock.
class Registered : public boost::intrusive::list_base_hook<> {
 public:
  using Clock = std::chrono::steady_clock;

  // Called under the registry's lock: close on the own loop if confirmEviction agrees. Must
  // neither block nor call into the registry.
  virtual void evict() = 0;

 protected:
  Registered() = default;
  ~Registered() = default;

 private:
  friend class ConnectionRegistry;
  Standing standing_ = Standing::Busy;
  bool evicted_ = false;     // chosen, and not yet confirmed or let go
  Clock::time_point since_;  // when it began to wait; for Sending, the answer's last progress
  // For Sending: the bytes taken in the window from windowStart_, and in the one before.
  Clock::time_point windowStart_;
  std::size_t windowBytes_ = 0;
  std::size_t earlierBytes_ = 0;
};

class ConnectionRegistry {
 public:
  using Clock = Registered::Clock;

  // Each of these takes the registry's lock.
  // A new connection, or a change to Busy, Unfinished or Idle, waiting from now.
  void set(Registered& connection, Standing standing, Clock::time_point now);
  // The client took bytes of an answer not written at once: Sending until set otherwise.
  void sent(Registered& connection, std::size_t bytes, Clock::time_point now);
  // For good: the connection closes.
  void remove(Registered& connection);
  // Whether a connection evict() was called on may still be closed: not once it became Busy,
  // then it goes on as if never chosen.
  bool confirmEviction(Registered& connection);

  // The connection Unfinished longest, else Idle longest, else the stalled answer with the oldest
  // progress; never one Busy. Takes it out and calls its evict(); false for none.
  bool evictOne(Clock::time_point now);

 private:
  using List = boost::intrusive::list<Registered, boost::intrusive::constant_time_size<false>>;
  List& listOf(Standing standing) REQUIRES(mu_) {
    return lists_[static_cast<std::size_t>(standing)];
  }
  // Out of its list, and into the back of the one of standing unless it is chosen for a close.
  void place(Registered& connection, Standing standing, Clock::time_point now) REQUIRES(mu_);
  // The first entry of standing's list that the cap may close at now; null when none.
  Registered* firstToClose(Standing standing, Clock::time_point now) REQUIRES(mu_);
  // The bytes taken in the kSlowAnswerWindow before now, as a sliding-window counter reckons.
  static std::size_t recentBytes(const Registered& connection, Clock::time_point now);

  Mutex mu_;
  // By Standing, Busy's empty. Oldest first, as each entry was appended when it began to wait
  // (Sending: at its progress).
  std::array<List, 4> lists_ GUARDED_BY(mu_);
};
