#include "server/connection_registry.h"

#include <utility>

namespace {

using List = boost::intrusive::list<Registered, boost::intrusive::constant_time_size<false>>;
using Clock = Registered::Clock;

}  // namespace

struct ConnectionRegistry::Loop {
  Mutex Mu;
  // Oldest first, as each entry was appended when it began to wait (Sending: at its progress).
  List Unfinished GUARDED_BY(Mu);
  List Idle GUARDED_BY(Mu);
  List Sending GUARDED_BY(Mu);

  List& listOf(Standing standing) REQUIRES(Mu) {
    switch (standing) {
      case Standing::Idle: return Idle;
      case Standing::Sending: return Sending;
      case Standing::Busy:
      case Standing::Unfinished: break;
    }
    return Unfinished;
  }

  // Out of its list, and into the back of the one of standing unless it is chosen for a close.
  void place(Registered& connection, Standing standing, Clock::time_point now) REQUIRES(Mu) {
    if (connection.is_linked()) {
      listOf(connection.standing_).erase(List::s_iterator_to(connection));
    }
    connection.standing_ = standing;
    connection.since_ = now;
    if (standing != Standing::Busy && !connection.evicted_) listOf(standing).push_back(connection);
  }

  // The first entry of standing's list that the cap may close at now; null when none.
  Registered* firstToClose(Standing standing, Clock::time_point now) REQUIRES(Mu) {
    List& list = listOf(standing);
    if (standing != Standing::Sending) return list.empty() ? nullptr : &list.front();
    for (Registered& connection : list) {
      if (recentBytes(connection, now) < kSlowAnswerBytes) return &connection;
    }
    return nullptr;
  }

  // The bytes taken in the kSlowAnswerWindow before now, as a sliding-window counter reckons.
  static std::size_t recentBytes(const Registered& connection, Clock::time_point now) {
    if (now - connection.since_ >= kSlowAnswerWindow) return 0;
    const Clock::duration age = now - connection.windowStart_;
    std::size_t current = connection.windowBytes_;
    std::size_t earlier = connection.earlierBytes_;
    Clock::duration into = age;
    if (age >= kSlowAnswerWindow) {
      earlier = std::exchange(current, 0);
      into = age - kSlowAnswerWindow;
    }
    const double share = 1.0 - std::chrono::duration<double>(into) / kSlowAnswerWindow;
    return current + static_cast<std::size_t>(static_cast<double>(earlier) * share);
  }
};

ConnectionRegistry::ConnectionRegistry(std::size_t loops) {
  for (std::size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>());
}

ConnectionRegistry::~ConnectionRegistry() = default;

void ConnectionRegistry::add(Registered& connection, std::size_t loop, Clock::time_point now) {
  connection.loop_ = loop;
  set(connection, Standing::Unfinished, now);
}

void ConnectionRegistry::set(Registered& connection, Standing standing, Clock::time_point now) {
  Loop& loop = *loops_[connection.loop_];
  MutexLock lock(loop.Mu);
  loop.place(connection, standing, now);
}

void ConnectionRegistry::sent(Registered& connection, std::size_t bytes, Clock::time_point now) {
  Loop& loop = *loops_[connection.loop_];
  MutexLock lock(loop.Mu);
  const bool starts = connection.standing_ != Standing::Sending;
  if (!starts && bytes == 0) return;
  const Clock::duration age = now - connection.windowStart_;
  if (starts || age >= 2 * kSlowAnswerWindow) {
    connection.windowStart_ = now;
    connection.windowBytes_ = 0;
    connection.earlierBytes_ = 0;
  } else if (age >= kSlowAnswerWindow) {
    connection.windowStart_ += kSlowAnswerWindow;
    connection.earlierBytes_ = std::exchange(connection.windowBytes_, 0);
  }
  connection.windowBytes_ += bytes;
  loop.place(connection, Standing::Sending, now);
}

void ConnectionRegistry::remove(Registered& connection) { set(connection, Standing::Busy, {}); }

bool ConnectionRegistry::evictOne(Clock::time_point now) {
  for (const Standing standing : {Standing::Unfinished, Standing::Idle, Standing::Sending}) {
    // One lock at a time, so no loop waits for all the others; the choice may be a little stale.
    for (;;) {
      Loop* chosen = nullptr;
      Clock::time_point oldest;
      for (const std::unique_ptr<Loop>& loop : loops_) {
        MutexLock lock(loop->Mu);
        const Registered* first = loop->firstToClose(standing, now);
        if (first && (!chosen || first->since_ < oldest)) {
          chosen = loop.get();
          oldest = first->since_;
        }
      }
      if (!chosen) break;
      MutexLock lock(chosen->Mu);
      Registered* victim = chosen->firstToClose(standing, now);
      if (!victim) continue;  // it left that standing meanwhile: choose again
      chosen->listOf(standing).erase(List::s_iterator_to(*victim));
      victim->evicted_ = true;
      victim->evict();
      return true;
    }
  }
  return false;
}

bool ConnectionRegistry::confirmEviction(Registered& connection) {
  Loop& loop = *loops_[connection.loop_];
  MutexLock lock(loop.Mu);
  connection.evicted_ = false;
  return connection.standing_ != Standing::Busy;
}
