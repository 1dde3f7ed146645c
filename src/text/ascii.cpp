#include "text/ascii.h"

#include <boost/url/grammar/ci_string.hpp>

#include <algorithm>

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), boost::urls::grammar::to_lower);
  return out;
}

bool equalsNoCaseASCII(std::string_view a, std::string_view b) {
  // Not grammar::ci_is_equal: in Boost 1.81 it reads a byte past the end after a case difference.
  return std::ranges::equal(a, b, {}, boost::urls::grammar::to_lower,
                            boost::urls::grammar::to_lower);
}

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  // The result points into the caller's text and lives no longer than it: " ab\t" has first 1 and
  // last 2, so two bytes.
  return text.substr(first, last - first + 1);
}
