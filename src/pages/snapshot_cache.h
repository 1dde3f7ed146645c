// What a page derives from one snapshot of the store (dbSnapshot), made once by whichever request
// first needs it and shared by every later request on the same snapshot.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "store/records.h"

template <class T>
class PerSnapshot {
 public:
  // The value made by build(*snapshot), reused while the snapshot stays the same. Two requests
  // that meet a new snapshot at once may both build it; either result is whole.
  template <class Build>
  std::shared_ptr<const T> get(const std::shared_ptr<const DB>& snapshot, Build build) {
    std::shared_ptr<const Entry> entry = current_.load();
    if (!entry || entry->Source != snapshot) {
      entry = std::make_shared<const Entry>(snapshot, build(*snapshot));
      current_.store(entry);
    }
    return std::shared_ptr<const T>(entry, &entry->Value);
  }

 private:
  struct Entry {
    Entry(std::shared_ptr<const DB> source, T value)
        : Source(std::move(source)), Value(std::move(value)) {}
    std::shared_ptr<const DB> Source;  // kept alive, so its address is never reused while cached
    T Value;                           // may point into *Source
  };
  std::atomic<std::shared_ptr<const Entry>> current_;
};
