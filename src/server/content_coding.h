// Content codings of answers: which one a request accepts (RFC 9110 §12.5.3), and the coding
// itself, the one home of libdeflate and the brotli encoder.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "server/http.h"

// The coding chosen from every Accept-Encoding line of req, taken as one list: of br and gzip (or
// its alias x-gzip), each weighted by its own element or else by "*", the one of higher weight, br
// on a tie, when that weight is above 0 and not below a weight given to identity; identity
// otherwise, also for no list. Elements with a malformed weight count as not listed.
Coding chooseCoding(const Request& req);

// The Content-Encoding token: "identity", "gzip" or "br".
std::string_view codingToken(Coding coding);

// body in coding (not identity), at levels chosen by its size.
Result<std::string> compress(std::string_view body, Coding coding);

// Codes an answer on its way to the client: one its handler coded (Coded set) is only marked; a
// 200 with a body is encoded in accepted (chooseCoding of its request), or sent in identity when
// compressing fails; any other goes as it is.
void encodeForClient(Coding accepted, Response& res);
