// The public list of confirmed entries, open to everyone: as a page and as JSON,
//   {"entries":[{"name":"…","confirmed_at":"2027-01-03T16:17:00Z"}, …]}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http.h"
#include "store/records.h"

struct App;

// The confirmed reports whose lower-cased name contains the lower-cased, trimmed query "q" (all
// of them when it is empty), in stored order.
void handlePublic(App& app, Request& req, Reply reply);

// The same entries as JSON, with the same validators, from the same cache, and open to pages of
// other origins (Access-Control-Allow-Origin: *).
void handlePublicJSON(App& app, Request& req, Reply reply);

// One entry of the JSON: the name, and the time of its confirmation in UTC as RFC 3339 gives it.
std::string publicEntryJSON(std::string_view name, std::int64_t confirmedAt);

// The page handlePublic serves for q, made afresh from reports.
std::string renderPublicPage(const List<Report>& reports, std::string_view q);
