// The records of the store. Times are Unix seconds; texts are UTF-8.
#pragma once

#include <algorithm>
#include <boost/stl_interfaces/iterator_interface.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>  // std::random_access_iterator_tag
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Status = std::string;
inline constexpr std::string_view kStatusReported = "Gemeldet";
inline constexpr std::string_view kStatusConfirmed = "Bestätigt";

// A list of the data file that remembers whether the file had it: an absent list is written as
// null, a present one (also when empty) as an array. Adding makes it present; removing never
// makes it absent.
//
// Its records are immutable and shared: a copy of a list (a snapshot of the store) shares them,
// and a record nobody changed is the same object in every copy. They sit in immutable, shared
// chunks of at most kChunk, all but the first and the last full, so a copy costs a pointer per
// chunk, a change copies one or two chunks, and element i is found at once. The lists grow at the
// front, where a full chunk gets a new one before it.
template <class T>
class List {
 public:
  // v1, without concepts: clang 14, which builds the fuzz targets, cannot check v2's.
  class const_iterator
      : public boost::stl_interfaces::v1::iterator_interface<
            const_iterator, std::random_access_iterator_tag, T, const T&, const T*> {
   public:
    const_iterator() = default;
    const_iterator(const List* list, std::size_t i) : list_(list), i_(i) {}
    const T& operator*() const { return (*list_)[i_]; }
    const_iterator& operator+=(std::ptrdiff_t n) {
      i_ += static_cast<std::size_t>(n);
      return *this;
    }
    friend std::ptrdiff_t operator-(const_iterator a, const_iterator b) {
      return static_cast<std::ptrdiff_t>(a.i_) - static_cast<std::ptrdiff_t>(b.i_);
    }

   private:
    const List* list_ = nullptr;
    std::size_t i_ = 0;
  };

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return *shared(i); }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("List::at");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  bool present() const { return present_; }
  // Record i itself, for whoever keeps something made from it: the same pointer in a later copy
  // of the list means the same, unchanged record.
  const std::shared_ptr<const T>& shared(std::size_t i) const {
    const auto [c, at] = locate(i);
    return (*chunks_[c])[at];
  }
  // Whether both hold the very same records in the same order, as a list and its copy do until
  // one changes. Cheap: compares chunks.
  bool shares(const List& other) const { return size_ == other.size_ && chunks_ == other.chunks_; }
  // The chunks themselves, for whoever keeps something made per chunk: a chunk never changes,
  // and the same chunk in a later copy of the list holds the same records.
  using Chunk = std::vector<std::shared_ptr<const T>>;
  const std::vector<std::shared_ptr<const Chunk>>& chunks() const { return chunks_; }

  void markPresent() { present_ = true; }
  void pushBack(T item) { add(std::make_shared<const T>(std::move(item)), false); }
  void pushFront(T item) { add(std::make_shared<const T>(std::move(item)), true); }
  // Replaces element i by a changed copy.
  template <class Change>
  void update(std::size_t i, Change&& change) {
    T copy = (*this)[i];
    change(copy);
    const auto [c, at] = locate(i);
    Chunk changed = *chunks_[c];
    changed[at] = std::make_shared<const T>(std::move(copy));
    chunks_[c] = chunkOf(std::move(changed));
  }
  // Rare (deleting a report, a reason or a user): the records after i are added again.
  void erase(std::size_t i) {
    Chunk after;
    for (std::size_t k = i + 1; k < size_; ++k) after.push_back(shared(k));
    truncate(i);
    for (std::shared_ptr<const T>& record : after) add(std::move(record), false);
  }
  // Keeps the first n elements.
  void truncate(std::size_t n) {
    if (n >= size_) return;
    if (n == 0) return clear();
    const auto [c, last] = locate(n - 1);  // the last element kept
    const std::size_t keep = last + 1;     // of chunk c
    chunks_.resize(c + 1);
    if (keep < chunks_[c]->size()) {
      chunks_[c] = chunkOf(
          Chunk(chunks_[c]->begin(), chunks_[c]->begin() + static_cast<std::ptrdiff_t>(keep)));
    }
    size_ = n;
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }

  bool operator==(const List& other) const {
    return present_ == other.present_ && std::ranges::equal(*this, other);
  }

 private:
  static constexpr std::size_t kChunk = 64;

  // The chunk that holds element i, and where in it.
  std::pair<std::size_t, std::size_t> locate(std::size_t i) const {
    const std::size_t first = chunks_.front()->size();
    if (i < first) return {0, i};
    i -= first;
    return {1 + i / kChunk, i % kChunk};
  }

  // A record at one end of the list: into the chunk there, or into one of its own when that is
  // full.
  void add(std::shared_ptr<const T> record, bool atFront) {
    present_ = true;
    ++size_;
    if (chunks_.empty() || (atFront ? chunks_.front() : chunks_.back())->size() == kChunk) {
      chunks_.insert(atFront ? chunks_.begin() : chunks_.end(), chunkOf({std::move(record)}));
      return;
    }
    std::shared_ptr<const Chunk>& end = atFront ? chunks_.front() : chunks_.back();
    Chunk changed;
    changed.reserve(end->size() + 1);
    changed.insert(changed.end(), end->begin(), end->end());
    changed.insert(atFront ? changed.begin() : changed.end(), std::move(record));
    end = chunkOf(std::move(changed));
  }

  static std::shared_ptr<const Chunk> chunkOf(Chunk records) {
    return std::make_shared<const Chunk>(std::move(records));
  }

  std::vector<std::shared_ptr<const Chunk>> chunks_;
  std::size_t size_ = 0;
  bool present_ = false;
};

// The index of the first record of list whose member is key, or list.size().
template <class T, class Key, class Member>
std::size_t indexOf(const List<T>& list, const Key& key, Member member) {
  return static_cast<std::size_t>(std::ranges::find(list, key, member) - list.begin());
}

struct User {
  std::string Username;
  std::string PasswordHash;
  bool IsAdmin = false;
  std::int64_t CreatedAt = 0;
  bool operator==(const User&) const = default;
};

struct Reason {
  std::int64_t ID = 0;
  std::string Text;
  std::string AddedBy;
  std::int64_t AddedAt = 0;
  bool operator==(const Reason&) const = default;
};

struct Report {
  std::int64_t ID = 0;
  std::string Name;
  ::Status Status;
  std::string ReportedBy;
  std::string ConfirmedBy;
  std::int64_t CreatedAt = 0;
  std::int64_t ConfirmedAt = 0;
  List<Reason> Reasons;  // oldest first
  bool operator==(const Report&) const = default;
};

struct AuditEntry {
  std::int64_t Time = 0;
  std::string Actor;
  std::string Action;
  std::string Details;
  std::string IP;
  bool operator==(const AuditEntry&) const = default;
};

struct DB {
  List<User> Users;          // creation order
  List<Report> Reports;      // newest first
  List<AuditEntry> Audit;    // newest first, at most kAuditCap (audit.h)
  std::int64_t NextID = 1;   // post-incremented for each new report
  std::int64_t NextRID = 1;  // post-incremented for each new reason
  bool operator==(const DB&) const = default;
};
