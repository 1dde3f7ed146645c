/*
 * Checks parseInt64() against a table of inputs: a well-formed number beyond the 64-bit range is
 * clamped to the nearer limit, and malformed text gives 0.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

TEST(ParseInt64, DecimalsSignsGarbageAndSaturation) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The rows just past each limit differ from it by one, so they catch an overflow that wraps.
  // "12abc" must give 0, not the 12 that strtoll would read from its start.
  const struct {
    std::string_view text;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", kMax},
      {"-9223372036854775809", kMin},
      {"123456789012345678901234567890", kMax},
      {"-123456789012345678901234567890", kMin},
      {"+99999999999999999999", kMax},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"abc", 0},
      {"12abc", 0},
      {" 12", 0},
      {"12 ", 0},
      {"+-1", 0},
      {"--1", 0},
      {"1.5", 0},
      {"0x10", 0},
      {"1e3", 0},
      {"１２", 0},  // full-width digits are not decimal digits here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInt64(c.text), c.want) << "input: \"" << c.text << "\"";
  }
}
