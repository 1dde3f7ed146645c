// Building store records for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

// The elements of a list, as values.
template <class T>
std::vector<T> itemsOf(const List<T>& list) {
  return {list.begin(), list.end()};
}

inline constexpr std::int64_t kReportCreated = 1700000000;
inline constexpr std::int64_t kReportConfirmed = 1700003600;

// A report by "alice" made at kReportCreated; when status is "Bestätigt", confirmed by "bob" at
// kReportConfirmed.
inline Report makeReport(std::int64_t id, std::string name, std::string_view status) {
  Report r;
  r.ID = id;
  r.Name = std::move(name);
  r.Status = std::string(status);
  r.ReportedBy = "alice";
  r.CreatedAt = kReportCreated;
  if (status == kStatusConfirmed) {
    r.ConfirmedBy = "bob";
    r.ConfirmedAt = kReportConfirmed;
  }
  return r;
}
