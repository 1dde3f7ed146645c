// The public list of confirmed entries, open to everyone.
#pragma once

#include <string>
#include <string_view>

#include "server/http.h"
#include "store/records.h"

// The confirmed reports whose lower-cased name contains the lower-cased, trimmed query "q" (all
// of them when it is empty), in stored order.
Response handlePublic(Request& req);

// The page for the confirmed reports whose name q finds, made afresh from reports: what
// handlePublic serves from its caches.
std::string renderPublicPage(const List<Report>& reports, std::string_view q);
