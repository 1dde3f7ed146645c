// Which open connections the cap may close to make room for a new one, per event loop and in the
// order they began to wait: first those in the middle of a request (or that never sent one), then
// the idle kept-alive ones; never one whose request is handled or answered. Each loop's lists
// have a lock of their own that only that loop's thread takes on its hot path, so that no two
// cores share a lock per request; only the listener, at the cap, takes them all.
#pragma once

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "mutex.h"

// What a connection waits for, as the cap sees it.
enum class Standing {
  Busy,        // its request is handled or its answer written: never closed for another
  Unfinished,  // accepted, or in the middle of a header or body
  Idle,        // kept alive between requests
};

// A connection's entry; the connection derives from it. Its fields are guarded by the lock of
// the connection's loop in the registry.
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
  Clock::time_point since_;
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
  // A change of standing; Unfinished and Idle wait from now. Takes the connection's loop's lock.
  void set(Registered& connection, Standing standing, Clock::time_point now);
  // Takes the connection out for good (it closes). Takes its loop's lock.
  void remove(Registered& connection);

  // Chooses the connection to close for a new one: the one Unfinished longest, else the one Idle
  // longest, over all loops; takes it out and calls its evict() under the locks. False when every
  // connection is Busy. Takes every loop's lock, one after another in their order.
  bool evictOne();
  // Whether a connection that evict() was called on may still be closed: true unless it has
  // become Busy since, in which case it goes on as if never chosen. Takes its loop's lock.
  bool confirmEviction(Registered& connection);

 private:
  struct Loop;
  std::vector<std::unique_ptr<Loop>> loops_;
};
