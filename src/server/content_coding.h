// Which of the content codings the server can send (Coding, server/http.h) a request accepts
// (RFC 9110 §12.5.3).
#pragma once

#include <string_view>

#include "server/http.h"

// The coding chosen from every Accept-Encoding line of req, taken as one list: of br and gzip (or
// its alias x-gzip), each weighted by its own element or else by "*", the one of higher weight, br
// on a tie, when that weight is above 0 and not below a weight given to identity; identity
// otherwise, also for no list. Elements with a malformed weight count as not listed.
Coding chooseCoding(const Request& req);

// The Content-Encoding token: "identity", "gzip" or "br".
std::string_view codingToken(Coding coding);
