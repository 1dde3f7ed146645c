// The public list of confirmed entries, open to everyone: as a page and as JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pages/html.h"
#include "pages/snapshot_cache.h"
#include "server/http.h"
#include "store/per_chunk.h"
#include "store/records.h"

struct App;

// The confirmed reports whose lower-cased name contains the lower-cased, trimmed query "q" (all
// of them when it is empty), in stored order.
void handlePublic(App& app, Request& req, Reply reply);

// The same entries as JSON (public_json.h), with the same validators, from the same cache, and
// open to pages of other origins (Access-Control-Allow-Origin: *).
void handlePublicJSON(App& app, Request& req, Reply reply);

// The page for the confirmed reports whose name q finds, made afresh from reports: what
// handlePublic serves from its caches.
std::string renderPublicPage(const List<Report>& reports, std::string_view q);

// One report's row: only confirmed reports are listed, with the name the search compares, in
// both forms the list is sent in.
struct PublicRow {
  bool Listed = false;
  std::string Comparable;
  SafeHTML Html;
  std::string JSON;
};
using PublicRows = ChunkValues<Report, std::vector<PublicRow>>;

// The rows of both answers, made once per version of the report list. The unfiltered page has no
// part that depends on the request, so its bytes are made once with them and shared by every
// response.
struct PublicListing {
  PublicRows Rows;
  std::shared_ptr<const std::string> Unfiltered;
};
using PublicCache = PerList<Report, PublicListing>;
