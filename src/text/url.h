// Percent-coding and path cleaning.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Every byte outside ASCII (and every control byte, so that no CR or LF can reach a header)
// written as "%" and two lower-case hex digits; all else as it is.
std::string escapeNonASCII(std::string_view target);

// Decodes %XX escapes (and "+" as a blank when plusAsSpace); nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

// Encodes a decoded path so that it reads back as the same path (for a Location header).
std::string encodePath(std::string_view path);

// The canonical form of a decoded path: no empty, "." or ".." segments, a leading "/", and the
// trailing "/" kept when the path had one ("/users/" stays, "/a//b/./" becomes "/a/b/").
std::string cleanPath(std::string_view path);

// A request target split into its decoded path and its query as sent (without "?").
struct RequestTarget {
  std::string Path;
  std::string RawQuery;
};

// Splits an origin-form ("/path?query") or absolute-form ("http://host/path") target. nullopt when
// the target is not a path, or its decoding fails or yields bytes no path may hold (NUL, CR, LF,
// or no valid UTF-8).
std::optional<RequestTarget> splitTarget(std::string_view target);
