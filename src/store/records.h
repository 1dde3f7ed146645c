// The records of the store. Times are Unix seconds; texts are UTF-8.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Status = std::string;
inline constexpr std::string_view kStatusReported = "Gemeldet";
inline constexpr std::string_view kStatusConfirmed = "Bestätigt";

// A list of the data file that remembers whether the file had it: an absent list is written as
// null, a present one (also when empty) as an array. Adding makes it present; removing never
// makes it absent.
//
// Its records are immutable and shared: copying a list (a snapshot of the store) copies one
// pointer, and a record nobody changed is the same object in every copy. The first change after a
// copy copies the list of pointers, never the records; a change to a record replaces it whole.
template <class T>
class List {
  using Items = std::vector<std::shared_ptr<const T>>;

 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    explicit const_iterator(typename Items::const_iterator it) : it_(it) {}
    const T& operator*() const { return **it_; }
    const T* operator->() const { return it_->get(); }
    const T& operator[](difference_type n) const { return *it_[n]; }
    const_iterator& operator++() { ++it_; return *this; }
    const_iterator operator++(int) { return const_iterator(it_++); }
    const_iterator& operator--() { --it_; return *this; }
    const_iterator operator--(int) { return const_iterator(it_--); }
    const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.it_ - b.it_; }
    friend bool operator==(const_iterator a, const_iterator b) { return a.it_ == b.it_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.it_ <=> b.it_; }

   private:
    typename Items::const_iterator it_;
  };

  List() = default;
  // A copy shares the records; from then on both lists copy before their next change.
  List(const List& other) : items_(other.items_), present_(other.present_) { other.share(); }
  List& operator=(const List& other) {
    items_ = other.items_;
    present_ = other.present_;
    owned_ = false;
    other.share();
    return *this;
  }
  // A moved list is never changed in place at its new home either: it may have become an
  // element of a shared record.
  List(List&& other) noexcept : items_(std::move(other.items_)), present_(other.present_) {
    other.owned_ = false;
  }
  List& operator=(List&& other) noexcept {
    items_ = std::move(other.items_);
    present_ = other.present_;
    owned_ = false;
    other.owned_ = false;
    return *this;
  }
  ~List() = default;

  const_iterator begin() const { return const_iterator(view().begin()); }
  const_iterator end() const { return const_iterator(view().end()); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  const T& operator[](std::size_t i) const { return *view()[i]; }
  const T& at(std::size_t i) const { return *view().at(i); }
  const T& front() const { return *view().front(); }
  const T& back() const { return *view().back(); }
  bool present() const { return present_; }
  // Record i itself, for whoever keeps something made from it: the same pointer in a later copy
  // of the list means the same, unchanged record.
  const std::shared_ptr<const T>& shared(std::size_t i) const { return view()[i]; }
  // Equal for two lists sharing their elements, as a list and its copy do until one changes.
  const void* identity() const { return items_.get(); }

  void markPresent() { present_ = true; }
  void pushBack(T item) {
    own().push_back(std::make_shared<const T>(std::move(item)));
    present_ = true;
  }
  void pushFront(T item) {
    Items& items = own();
    items.insert(items.begin(), std::make_shared<const T>(std::move(item)));
    present_ = true;
  }
  // Replaces element i by a changed copy.
  template <class Change>
  void update(std::size_t i, Change&& change) {
    T copy = (*this)[i];
    change(copy);
    own()[i] = std::make_shared<const T>(std::move(copy));
  }
  void erase(std::size_t i) {
    Items& items = own();
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Keeps the first n elements.
  void truncate(std::size_t n) {
    if (n < size()) own().resize(n);
  }
  void clear() {
    if (!empty()) own().clear();
  }

  bool operator==(const List& other) const {
    return present_ == other.present_ &&
           std::equal(view().begin(), view().end(), other.view().begin(), other.view().end(),
                      [](const auto& a, const auto& b) { return a == b || *a == *b; });
  }

 private:
  static const Items& none() {
    static const Items empty;
    return empty;
  }
  const Items& view() const { return items_ ? *items_ : none(); }

  // The pointers, for a change: copied first unless this list alone has them.
  Items& own() {
    if (!owned_) {
      items_ = items_ ? std::make_shared<Items>(*items_) : std::make_shared<Items>();
      owned_ = true;
    }
    return *items_;
  }
  // Lists that readers share (snapshots, records) never have the flag set, so the write here
  // happens only on a list one thread owns.
  void share() const {
    if (owned_) owned_ = false;
  }

  std::shared_ptr<Items> items_;
  bool present_ = false;
  mutable bool owned_ = false;  // items_ is this list's alone and may be changed in place
};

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
