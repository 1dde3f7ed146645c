// Pins the process's local time zone while it lives, and puts the old one back after.
#pragma once

#include <optional>
#include <string>

class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const char* zone = "Europe/Berlin");
  ~PinnedTimeZone();
  PinnedTimeZone(const PinnedTimeZone&) = delete;
  PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};
