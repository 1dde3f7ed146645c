// Compressed response bodies: the one home of libdeflate and the brotli encoder.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "server/content_coding.h"

// body encoded in coding (not identity): gzip by libdeflate, br by the brotli encoder, at levels
// chosen by the body's size (compress.cpp).
Result<std::string> compress(std::string_view body, Coding coding);

// The one step that codes answers, on their way to the client: a response its handler coded
// (Coded set) is marked as such; a 200 with a body whose handler left the coding open is encoded
// in accepted (chooseCoding of its request) and marked, or sent in identity when compressing
// fails; any other goes as it is.
void encodeForClient(Coding accepted, Response& res);
