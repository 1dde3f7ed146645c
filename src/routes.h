// The route table: path, access and handler, and the dispatch over it.
#pragma once

#include "server/http.h"

// Answers one request. A path not in canonical form gets 301 to the cleaned path (query kept);
// otherwise the path is matched exactly and "/" takes every path no other row takes.
Response routeRequest(Request& req);
