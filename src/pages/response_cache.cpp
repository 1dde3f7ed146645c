#include "pages/response_cache.h"

#include <utility>
#include <vector>

#include "mutex.h"

// An answer being made, and what to call once it is.
class ResponseCache::Making {
 public:
  void whenMade(Then then) EXCLUDES(mu_) {
    std::shared_ptr<const CachedAnswer> answer;
    {
      MutexLock lock(mu_);
      if (!done_) return waiters_.push_back(std::move(then));
      answer = answer_;
    }
    then(std::move(answer));
  }

  void finish(const std::shared_ptr<const CachedAnswer>& answer) noexcept EXCLUDES(mu_) {
    std::vector<Then> waiters;
    {
      MutexLock lock(mu_);
      done_ = true;
      answer_ = answer;
      waiters.swap(waiters_);
    }
    for (Then& then : waiters) {
      try {
        then(answer);
      } catch (...) {
        // Out of memory: that waiter is dropped, which ends its connection.
      }
    }
  }

 private:
  Mutex mu_;
  bool done_ GUARDED_BY(mu_) = false;
  std::shared_ptr<const CachedAnswer> answer_ GUARDED_BY(mu_);  // null when its making failed
  std::vector<Then> waiters_ GUARDED_BY(mu_);
};

std::size_t ResponseCache::KeyHash::operator()(const AnswerKey& key) const {
  std::size_t h = std::hash<const void*>()(key.Source);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>()(key.Viewer));
  mix(std::hash<std::string>()(key.Target));
  mix(std::hash<std::int64_t>()(key.Minute));
  mix(static_cast<std::size_t>(key.Encoding) * 2 + (key.Admin ? 1 : 0));
  return h;
}

std::size_t CachedAnswer::bytes() const { return Body ? Body->size() : 0; }

ResponseCache::ResponseCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

std::shared_ptr<const CachedAnswer> ResponseCache::get(const AnswerKey& key,
                                                       std::shared_ptr<const void> source,
                                                       const Make& make,
                                                       const std::function<Then()>& waiter) {
  // Made only on a miss: a hit, the common case, allocates nothing.
  std::shared_ptr<Making> making;
  {
    MutexLock lock(mu_);
    if (std::shared_ptr<const CachedAnswer> kept = findLocked(key)) return kept;
    if (const auto pending = making_.find(key); pending != making_.end()) {
      std::shared_ptr<Making> other = pending->second;
      lock.unlock();
      other->whenMade(waiter());
      return nullptr;
    }
    making = std::make_shared<Making>();
    making_.emplace(key, making);
  }
  // Its waiters are called once the answer is kept, so that asking again finds it; when making
  // it fails they get null, and the error goes on to this request's handler.
  const auto done = [&](const std::shared_ptr<const CachedAnswer>& answer) {
    {
      MutexLock lock(mu_);
      making_.erase(key);
    }
    making->finish(answer);
  };
  std::shared_ptr<const CachedAnswer> answer;
  try {
    answer = make();
  } catch (...) {
    done(nullptr);
    throw;
  }
  if (answer) insert(key, std::move(source), answer);
  done(answer);
  return answer;
}

std::shared_ptr<const CachedAnswer> ResponseCache::findLocked(const AnswerKey& key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->Answer;
}

void ResponseCache::insert(const AnswerKey& key, std::shared_ptr<const void> source,
                           std::shared_ptr<const CachedAnswer> answer) {
  // Judged by its bytes alone; its file, a copy of them, counts towards the bound.
  if (answer->Body->size() > maxBytes_ / 8) return;
  const std::size_t size = answer->bytes();
  Order dropped;  // old snapshots among them: freed after the lock
  MutexLock lock(mu_);
  for (auto it = order_.begin(); it != order_.end();) {
    const auto next = std::next(it);
    if (it->Source.use_count() == 1) erase(it, dropped);
    it = next;
  }
  if (const auto found = index_.find(key); found != index_.end()) erase(found->second, dropped);
  while (!order_.empty() && (order_.size() >= maxEntries_ || bytes_ + size > maxBytes_)) {
    erase(std::prev(order_.end()), dropped);
  }
  order_.push_front(Entry{key, std::move(source), std::move(answer)});
  index_.emplace(key, order_.begin());
  bytes_ += size;
}

void ResponseCache::erase(Order::iterator it, Order& dropped) {
  bytes_ -= it->Answer->bytes();
  index_.erase(it->Key);
  dropped.splice(dropped.end(), order_, it);
}

std::size_t ResponseCache::entries() const {
  MutexLock lock(mu_);
  return order_.size();
}

std::size_t ResponseCache::bytes() const {
  MutexLock lock(mu_);
  return bytes_;
}
