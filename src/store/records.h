// The records of the store. Times are Unix seconds; texts are UTF-8.
#pragma once

#include <cstdint>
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
template <class T>
struct List {
  std::vector<T> Items;
  bool Present = false;

  void pushBack(T item) {
    Items.push_back(std::move(item));
    Present = true;
  }
  void pushFront(T item) {
    Items.insert(Items.begin(), std::move(item));
    Present = true;
  }
  bool operator==(const List&) const = default;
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
