#include "text/decimal.h"

#include <charconv>
#include <limits>
#include <system_error>

std::int64_t parseInt64(std::string_view text) {
  const bool negative = text.starts_with('-');
  // from_chars takes a "-" but not a "+", and must see a digit right after the sign.
  const std::string_view digits = negative || text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  const char* last = text.data() + text.size();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(negative ? text.data() : digits.data(), last, value);
  if (end != last) return 0;
  if (error != std::errc::result_out_of_range) return value;
  return negative ? std::numeric_limits<std::int64_t>::min()
                  : std::numeric_limits<std::int64_t>::max();
}
