// The public list as JSON, for tools that read the register:
//   {"entries":[{"name":"…","confirmed_at":"2027-01-03T16:17:00Z"}, …]}
// Each entry's text is made once and kept with its row, so a document is the entries' texts
// joined between kEntriesOpen and kEntriesClose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kContentTypeJSON = "application/json";
inline constexpr std::string_view kEntriesOpen = "{\"entries\":[";
inline constexpr std::string_view kEntriesClose = "]}";

// One entry: the name, and the time of its confirmation in UTC as RFC 3339 gives it.
std::string publicEntryJSON(std::string_view name, std::int64_t confirmedAt);
