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
