// A shared pointer that threads load and replace at once. Written by hand instead of
// std::atomic<std::shared_ptr>: libstdc++ 12 guards that one with a lock bit the thread sanitizer
// cannot follow, so every load beside a store is reported as a race. The lock here is held only to
// copy or swap one pointer; the old value is released after it.
#pragma once

#include <memory>
#include <utility>

#include "mutex.h"

template <class T>
class AtomicShared {
 public:
  AtomicShared() = default;
  explicit AtomicShared(std::shared_ptr<T> value) : value_(std::move(value)) {}

  std::shared_ptr<T> load() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return value_;
  }

  // value, which the swap leaves holding the old pointer, is released after the lock.
  void store(std::shared_ptr<T> value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    value_.swap(value);
  }

 private:
  mutable Mutex mu_;
  std::shared_ptr<T> value_ GUARDED_BY(mu_);
};
