// The public list of confirmed entries, open to everyone.
#pragma once

#include <string>
#include <string_view>

#include "server/http.h"
#include "store/records.h"

Response handlePublic(Request& req);

// The page for the confirmed reports of data whose lower-cased name contains the lower-cased
// query q (all of them when q is empty), in stored order. q is used as given: the handler trims
// it first.
std::string renderPublicList(const DB& data, std::string_view q);
