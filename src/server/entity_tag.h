// Entity tags of responses and the If-None-Match check against them (RFC 9110 §8.8.3, §13.1.2).
#pragma once

#include <string>
#include <string_view>

// A strong tag, quoted, for bytes whose digest is given: its Base64 (etagc only).
std::string strongETag(std::string_view digest);

// Whether an If-None-Match field value names etag under the weak comparison ("W/" ignored), or
// is "*". A malformed list names nothing from its first defect on.
bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag);
