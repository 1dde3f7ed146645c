#include "server/connection_registry.h"

namespace {

using List = boost::intrusive::list<Registered, boost::intrusive::constant_time_size<false>>;

}  // namespace

struct ConnectionRegistry::Loop {
  Mutex Mu;
  // Oldest first, as each entry was appended when it began to wait.
  List Unfinished GUARDED_BY(Mu);
  List Idle GUARDED_BY(Mu);

  List& listOf(Standing standing) REQUIRES(Mu) {
    return standing == Standing::Idle ? Idle : Unfinished;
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
  if (connection.is_linked())
    loop.listOf(connection.standing_).erase(List::s_iterator_to(connection));
  connection.standing_ = standing;
  connection.since_ = now;
  if (standing != Standing::Busy && !connection.evicted_)
    loop.listOf(standing).push_back(connection);
}

void ConnectionRegistry::remove(Registered& connection) { set(connection, Standing::Busy, {}); }

bool ConnectionRegistry::evictOne() {
  for (const Standing standing : {Standing::Unfinished, Standing::Idle}) {
    // One lock at a time: the loops go on meanwhile, so the choice may be a little stale, but no
    // loop ever waits for all the others.
    for (;;) {
      Loop* chosen = nullptr;
      Clock::time_point oldest;
      for (const std::unique_ptr<Loop>& loop : loops_) {
        MutexLock lock(loop->Mu);
        const List& list = loop->listOf(standing);
        if (!list.empty() && (!chosen || list.front().since_ < oldest)) {
          chosen = loop.get();
          oldest = list.front().since_;
        }
      }
      if (!chosen) break;
      MutexLock lock(chosen->Mu);
      List& list = chosen->listOf(standing);
      if (list.empty()) continue;  // it left that standing meanwhile: choose again
      Registered& victim = list.front();
      list.pop_front();
      victim.evicted_ = true;
      victim.evict();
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
