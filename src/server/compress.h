// Compressed response bodies: the one home of libdeflate and the brotli encoder.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "server/content_coding.h"

// body encoded in coding (not identity): gzip by libdeflate, br by the brotli encoder, at levels
// chosen by the body's size (compress.cpp).
Result<std::string> compress(std::string_view body, Coding coding);

// Adds "Vary: Accept-Encoding" to res, and Content-Encoding when coding is not identity.
void markCoding(Response& res, Coding coding);

// A 200 response with a body whose handler left the coding open (it sends no Vary) encoded in
// the coding req accepts, and marked; sent in identity when compressing fails.
void encodeForClient(const Request& req, Response& res);
