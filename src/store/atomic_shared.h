// A shared pointer that threads load and replace at once. Written by hand instead of
// std::atomic<std::shared_ptr>: libstdc++ 12 guards that one with a lock bit the thread sanitizer
// cannot follow, so every load beside a store is reported as a race. The lock here is held only to
// copy or swap one pointer; the old value is released after it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class AtomicShared {
 public:
  AtomicShared() = default;
  explicit AtomicShared(std::shared_ptr<T> value) : value_(std::move(value)) {}

  std::shared_ptr<T> load() const {
    std::lock_guard lock(mu_);
    return value_;
  }

  // value, which the swap leaves holding the old pointer, is released after the lock.
  void store(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    value_.swap(value);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> value_;  // guarded by mu_
};
