// What a page derives from one list of the store, made once by whichever request first needs it
// and shared by every later request while that list stays the same. A snapshot that changed only
// other lists (one more audit entry) finds the value made for an earlier one.
#pragma once

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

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

// A row made from one record, with the record it was made from; rows are shared, not copied,
// between the versions of a list.
template <class R, class Row>
struct RecordRow {
  std::shared_ptr<const R> Source;
  std::shared_ptr<const Row> Value;
};

// The rows made by make(record) for each element of list, in its order. A record that the
// previous rows were made from as well keeps its row, so a change renders only what it changed.
template <class R, class Row, class Make>
std::vector<RecordRow<R, Row>> rowsPerRecord(const List<R>& list,
                                             const std::vector<RecordRow<R, Row>>* previous,
                                             Make make) {
  std::unordered_map<const R*, const std::shared_ptr<const Row>*> made;
  if (previous != nullptr) {
    made.reserve(previous->size());
    for (const RecordRow<R, Row>& row : *previous) made.emplace(row.Source.get(), &row.Value);
  }
  std::vector<RecordRow<R, Row>> rows;
  rows.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::shared_ptr<const R>& record = list.shared(i);
    const auto found = made.find(record.get());
    rows.push_back({record, found != made.end() ? *found->second
                                                : std::make_shared<const Row>(make(*record))});
  }
  return rows;
}
