// The rows that the dashboard and the public page keep per record of the report list, made once
// per version of the list by the first request that needs them, and the name search over them. A
// change makes the rows of the records it touched afresh; the others keep theirs.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/atomic_shared.h"
#include "store/per_chunk.h"
#include "store/records.h"
#include "text/unicode.h"

class NameSearch {
 public:
  // q as entered, trimmed.
  explicit NameSearch(std::string_view q) : key_(comparable(q)) {}

  // The form of a name that matches() compares, made once per name and kept with its row.
  static std::string comparable(std::string_view name) { return toLowerSimple(name); }

  // Whether the lower-cased name contains the lower-cased search text; always for an empty one.
  // comparableName is what comparable() made of the name.
  bool matches(std::string_view comparableName) const {
    return key_.empty() || comparableName.find(key_) != std::string_view::npos;
  }

 private:
  std::string key_;
};

// One record's row, as a page shows it (Html).
template <class Html>
struct SearchRow {
  const Report* Listed = nullptr;  // the record (its list holds it), unless the page leaves it out
  std::string Comparable;          // of its name
  Html Shown;
};
template <class Html>
using SearchRows = ChunkValues<Report, std::vector<SearchRow<Html>>>;

// The listed rows whose name q finds, in stored order.
template <class Html>
std::vector<const SearchRow<Html>*> found(const SearchRows<Html>& rows, std::string_view q) {
  const NameSearch search(q);
  std::vector<const SearchRow<Html>*> hits;
  for (const auto& chunk : rows) {
    for (const SearchRow<Html>& row : *chunk.Value) {
      if (row.Listed && search.matches(row.Comparable)) hits.push_back(&row);
    }
  }
  return hits;
}

// The rows of the report list, shared while that list stays the same: a snapshot that changed
// only other lists (one more audit entry) finds the rows made before.
template <class Html>
class RowsPerList {
 public:
  // The rows of a list that shares its records with reports; for a new version, those of the one
  // before, with make(report) for each record that it has no row of. Requests that meet a new
  // version at once may each make rows; either result is whole.
  template <class Make>
  std::shared_ptr<const SearchRows<Html>> get(const List<Report>& reports, const Make& make) {
    static const SearchRows<Html> kNone;
    std::shared_ptr<const Entry> entry = current_.load();
    if (!entry || !entry->Source.shares(reports)) {
      // Both sides lvalues: a temporary on one side would copy the rows.
      entry = std::make_shared<const Entry>(
          reports, valuesPerRecord(reports, entry ? entry->Rows : kNone, make));
      current_.store(entry);
    }
    return {entry, &entry->Rows};
  }

 private:
  struct Entry {
    Entry(const List<Report>& source, SearchRows<Html> rows)
        : Source(source), Rows(std::move(rows)) {}
    List<Report> Source;  // kept, so its chunks are never reused while cached
    SearchRows<Html> Rows;
  };
  AtomicShared<const Entry> current_;
};
