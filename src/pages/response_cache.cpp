#include "pages/response_cache.h"

#include <condition_variable>  // std::condition_variable_any
#include <utility>
#include <vector>

#include "mutex.h"

// An answer being made: requests that missed it meanwhile wait here, on their thread or by a call
// back.
class ResponseCache::Making final : public LaterAnswer {
 public:
  explicit Making(AnswerKey key) : key_(std::move(key)) {}

  const AnswerKey& key() const { return key_; }

  void whenMade(std::function<void()> made) override EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (!done_) return callBacks_.push_back(std::move(made));
    }
    made();
  }

  // The answer, or null when its making failed.
  std::shared_ptr<const CachedAnswer> wait() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (!done_) made_.wait(lock);
    return answer_;
  }

  // The answer, or null while it is made or when its making failed.
  std::shared_ptr<const CachedAnswer> made() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return answer_;
  }

  void finish(std::shared_ptr<const CachedAnswer> answer) noexcept EXCLUDES(mu_) {
    std::vector<std::function<void()>> callBacks;
    {
      MutexLock lock(mu_);
      done_ = true;
      answer_ = std::move(answer);
      callBacks.swap(callBacks_);
    }
    made_.notify_all();
    for (std::function<void()>& callBack : callBacks) {
      try {
        callBack();
      } catch (...) {
        // Out of memory: that waiter is dropped, which ends its connection.
      }
    }
  }

 private:
  const AnswerKey key_;
  mutable Mutex mu_;
  std::condition_variable_any made_;  // waits on a MutexLock
  bool done_ GUARDED_BY(mu_) = false;
  std::shared_ptr<const CachedAnswer> answer_ GUARDED_BY(mu_);
  std::vector<std::function<void()>> callBacks_ GUARDED_BY(mu_);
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
                                                       std::shared_ptr<LaterAnswer>* later) {
  // Made only on a miss: a hit, the common case, allocates nothing.
  std::shared_ptr<Making> making;
  {
    MutexLock lock(mu_);
    if (std::shared_ptr<const CachedAnswer> kept = findLocked(key)) return kept;
    if (const auto pending = making_.find(key); pending != making_.end()) {
      std::shared_ptr<Making> other = pending->second;
      lock.unlock();
      if (later != nullptr) {
        *later = std::move(other);
        return nullptr;
      }
      if (std::shared_ptr<const CachedAnswer> answer = other->wait()) return answer;
      return make();
    }
    making = std::make_shared<Making>(key);
    making_.emplace(key, making);
  }
  // Its waiters are called back once the answer is kept, so that asking again finds it; when
  // making it fails they make their own, and the error goes on to this request's handler.
  const auto done = [&](std::shared_ptr<const CachedAnswer> answer) {
    {
      MutexLock lock(mu_);
      making_.erase(key);
    }
    making->finish(std::move(answer));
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

std::shared_ptr<const CachedAnswer> ResponseCache::madeFor(const LaterAnswer& waited,
                                                           const AnswerKey& key) {
  const auto* making = dynamic_cast<const Making*>(&waited);
  if (making == nullptr) return nullptr;
  AnswerKey same = making->key();
  same.Source = key.Source;
  return same == key ? making->made() : nullptr;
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
