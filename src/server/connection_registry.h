// Which open connections the cap may close to make room for a new one, per event loop and in the
// order they began to wait. Each loop's lists have a lock of their own, so that no two cores share
// a lock per request; only the listener at the cap takes them all, one after another.
#pragma once

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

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

// A connection's entry; the connection derives from it. Guarded by its loop's lock.
class Registered : public boost::intrusive::list_base_hook<> {
 public:
  using Clock = std::chrono::steady_clock;

  // The cap chose this connection, under the registry's lock: it is to close itself on its own
  // loop, after asking confirmEviction. Must neither block nor call into the registry.
  virtual void evict() = 0;

 protected:
  Registered() = default;
  ~Registered() = default;

 private:
  friend class ConnectionRegistry;
  std::size_t loop_ = 0;
  Standing standing_ = Standing::Busy;
  bool evicted_ = false;  // chosen, and not yet confirmed or let go
  // When it began to wait; for Sending, its answer's last progress.
  Clock::time_point since_;
  // For Sending: the bytes taken in the window that began at windowStart_, and in the one before.
  Clock::time_point windowStart_;
  std::size_t windowBytes_ = 0;
  std::size_t earlierBytes_ = 0;
};

class ConnectionRegistry {
 public:
  using Clock = Registered::Clock;

  explicit ConnectionRegistry(std::size_t loops);
  ~ConnectionRegistry();
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // A new connection on loop, Unfinished since now. Takes that loop's lock.
  void add(Registered& connection, std::size_t loop, Clock::time_point now);
  // A change of standing to Busy, Unfinished or Idle, waiting from now. Takes its loop's lock.
  void set(Registered& connection, Standing standing, Clock::time_point now);
  // The client took bytes of an answer that could not be written at once: it stands Sending
  // until set otherwise, its last progress the last call with bytes. Takes its loop's lock.
  void sent(Registered& connection, std::size_t bytes, Clock::time_point now);
  // Takes the connection out for good (it closes). Takes its loop's lock.
  void remove(Registered& connection);

  // Chooses the connection to close for a new one, over all loops: the one Unfinished longest,
  // else the one Idle longest, else the stalled answer whose last progress is oldest; never one
  // Busy. Takes it out and calls its evict() under its lock; false when there is none.
  bool evictOne(Clock::time_point now);
  // Whether a connection evict() was called on may still be closed: not once it became Busy,
  // then it goes on as if never chosen. Takes its loop's lock.
  bool confirmEviction(Registered& connection);

 private:
  struct Loop;
  std::vector<std::unique_ptr<Loop>> loops_;
};
