#include "server/connection_registry.h"

#include <utility>

void ConnectionRegistry::place(Registered& connection, Standing standing, Clock::time_point now) {
  if (connection.is_linked()) listOf(connection.standing_).erase(List::s_iterator_to(connection));
  connection.standing_ = standing;
  connection.since_ = now;
  if (standing != Standing::Busy && !connection.evicted_) listOf(standing).push_back(connection);
}

Registered* ConnectionRegistry::firstToClose(Standing standing, Clock::time_point now) {
  List& list = listOf(standing);
  if (standing != Standing::Sending) return list.empty() ? nullptr : &list.front();
  for (Registered& connection : list) {
    if (recentBytes(connection, now) < kSlowAnswerBytes) return &connection;
  }
  return nullptr;
}

std::size_t ConnectionRegistry::recentBytes(const Registered& connection, Clock::time_point now) {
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

void ConnectionRegistry::set(Registered& connection, Standing standing, Clock::time_point now) {
  MutexLock lock(mu_);
  place(connection, standing, now);
}

void ConnectionRegistry::sent(Registered& connection, std::size_t bytes, Clock::time_point now) {
  MutexLock lock(mu_);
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
  place(connection, Standing::Sending, now);
}

void ConnectionRegistry::remove(Registered& connection) { set(connection, Standing::Busy, {}); }

bool ConnectionRegistry::evictOne(Clock::time_point now) {
  MutexLock lock(mu_);
  for (const Standing standing : {Standing::Unfinished, Standing::Idle, Standing::Sending}) {
    if (Registered* victim = firstToClose(standing, now)) {
      listOf(standing).erase(List::s_iterator_to(*victim));
      victim->evicted_ = true;
      victim->evict();
      return true;
    }
  }
  return false;
}

bool ConnectionRegistry::confirmEviction(Registered& connection) {
  MutexLock lock(mu_);
  connection.evicted_ = false;
  return connection.standing_ != Standing::Busy;
}
