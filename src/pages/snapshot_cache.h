// What a page derives from one list of the store, made once by whichever request first needs it
// and shared by every later request while that list stays the same. A snapshot that changed only
// other lists (one more audit entry) finds the value made for an earlier one.
#pragma once

#include <memory>
#include <utility>

#include "store/atomic_shared.h"
#include "store/records.h"

template <class R, class T>
class PerList {
 public:
  // The value made by build(list, previous), reused while list shares its records with the one
  // it was made for; previous is the value made for an earlier version of the list, or null. Two
  // requests that meet a new version at once may both build; either result is whole.
  template <class Build>
  std::shared_ptr<const T> get(const List<R>& list, Build build) {
    std::shared_ptr<const Entry> entry = current_.load();
    if (!entry || !entry->Source.shares(list)) {
      const T* previous = entry ? &entry->Value : nullptr;
      entry = std::make_shared<const Entry>(list, build(list, previous));
      current_.store(entry);
    }
    return std::shared_ptr<const T>(entry, &entry->Value);
  }

 private:
  struct Entry {
    Entry(const List<R>& source, T value) : Source(source), Value(std::move(value)) {}
    List<R> Source;  // kept, so its chunks are never reused while cached
    T Value;         // may point into Source's records
  };
  AtomicShared<const Entry> current_;
};
