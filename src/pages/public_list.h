// The public list of confirmed entries, open to everyone: as a page and as JSON.
#pragma once

#include <string>
#include <string_view>

#include "server/http.h"
#include "store/records.h"

// The confirmed reports whose lower-cased name contains the lower-cased, trimmed query "q" (all
// of them when it is empty), in stored order.
Response handlePublic(Request& req);

// The same entries as JSON (public_json.h), with the same validators, from the same cache, and
// open to pages of other origins (Access-Control-Allow-Origin: *).
Response handlePublicJSON(Request& req);

// The page for the confirmed reports whose name q finds, made afresh from reports: what
// handlePublic serves from its caches.
std::string renderPublicPage(const List<Report>& reports, std::string_view q);
