// A secure random source that fails, for the life of the object: every draw returns an error, as
// when the system's source is unavailable.
//
//   FailingRandomSource broken;
//   EXPECT_FALSE(createUser("neu", "pw", false).ok());
#pragma once

#include <string_view>

// How the error text of a failed draw begins.
inline constexpr std::string_view kRandomSourceError = "Zufallsquelle";

class FailingRandomSource {
 public:
  FailingRandomSource();
  ~FailingRandomSource();
  FailingRandomSource(const FailingRandomSource&) = delete;
  FailingRandomSource& operator=(const FailingRandomSource&) = delete;

 private:
  const void* saved_;  // the random method in place before
};
