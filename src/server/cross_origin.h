// Which requests a browser sent from a page of another origin, so that no other site can post a
// form here.
#pragma once

#include "server/http.h"

// True when Sec-Fetch-Site is present and neither "same-origin" nor "none"; without it, when
// Origin is present and is "null", no origin at all, or names another host and port than Host.
// Hosts are compared lower-cased with ":80" and ":443" dropped (behind a TLS proxy the origin is
// https, Host plain HTTP). False when neither header is present (curl, scripts).
bool isCrossOrigin(const Request& req);
