// The route table: path, access and handler, and the dispatch over it.
#pragma once

#include "server/http.h"

struct App;

// Answers one request. A POST that a browser sent from another origin (isCrossOrigin) gets 403
// before anything else; a path not in canonical form gets 301 to the cleaned path (query kept);
// otherwise the path is matched exactly and "/" takes every path no other row takes. A 405 names
// the route's methods in Allow. Answers through reply, at once or, where the handler waits, later
// from another thread; the answers of routes behind a session carry "Cache-Control: no-store".
void routeRequest(App& app, Request& req, Reply reply);
