/*
 * Builds quoted tags and looks one up in an If-None-Match list, stepping from tag to tag without
 * copying.
 */
#include "server/entity_tag.h"

#include "auth/crypto.h"

std::string strongETag(std::string_view digest) { return "\"" + base64Encode(digest) + "\""; }

bool noneMatchHits(std::string_view ifNoneMatch, std::string_view etag) {
  const auto skipSeparators = [&ifNoneMatch](std::size_t i) {
    while (i < ifNoneMatch.size() &&
           (ifNoneMatch[i] == ' ' || ifNoneMatch[i] == '\t' || ifNoneMatch[i] == ',')) {
      ++i;
    }
    return i;
  };
  const std::size_t first = skipSeparators(0);
  if (ifNoneMatch.substr(first).starts_with('*')) return true;
  for (std::size_t i = first; i < ifNoneMatch.size(); i = skipSeparators(i)) {
    // The prefix is dropped on the list's side only, so etag must be passed quoted and without
    // "W/"; a list entry W/"a" then matches the etag "a", quotes included.
    if (ifNoneMatch.substr(i).starts_with("W/")) i += 2;
    if (i >= ifNoneMatch.size() || ifNoneMatch[i] != '"') return false;
    const std::size_t close = ifNoneMatch.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    if (ifNoneMatch.substr(i, close + 1 - i) == etag) return true;
    i = close + 1;
  }
  return false;
}
