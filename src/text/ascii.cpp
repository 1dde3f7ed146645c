/*
 * Works byte by byte on A-Z alone, so neither the locale nor UTF-8 bytes from 0x80 up affect a
 * result.
 */
#include "text/ascii.h"

#include <algorithm>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equalsNoCaseASCII(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  // The result points into the caller's text and lives no longer than it: " ab\t" has first 1 and
  // last 2, so two bytes.
  return text.substr(first, last - first + 1);
}
