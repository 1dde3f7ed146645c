#include "pages/public_list.h"

#include <memory>
#include <vector>

#include "pages/cached_page.h"
#include "pages/html.h"
#include "pages/layout.h"
#include "pages/name_search.h"
#include "pages/public_json.h"
#include "pages/snapshot_cache.h"
#include "server/form.h"
#include "store/per_chunk.h"
#include "store/store.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// One report's row: only confirmed reports are listed, with the name the search compares, in
// both forms the list is sent in.
struct PublicRow {
  bool Listed = false;
  std::string Comparable;
  SafeHTML Html;
  std::string JSON;
};

PublicRow makePublicRow(const Report& report) {
  PublicRow row;
  if (report.Status != kStatusConfirmed) return row;
  row.Listed = true;
  row.Comparable = NameSearch::comparable(report.Name);
  row.Html << "<tr><td class=\"break\">"_html << report.Name << "</td><td class=\"muted\">"_html
           << shortTime(report.ConfirmedAt).view() << "</td></tr>\n"_html;
  row.JSON = publicEntryJSON(report.Name, report.ConfirmedAt);
  return row;
}

using PublicRows = ChunkValues<Report, std::vector<PublicRow>>;

// Calls take(row) for each listed row whose name q finds, in stored order; returns whether any.
template <class Take>
bool forEachFound(std::string_view q, const PublicRows& rows, Take&& take) {
  const NameSearch search(q);
  bool any = false;
  for (const auto& chunk : rows) {
    for (const PublicRow& row : *chunk.Value) {
      if (!row.Listed || !search.matches(row.Comparable)) continue;
      any = true;
      take(row);
    }
  }
  return any;
}

// The page for the rows whose name q finds.
std::string publicPage(std::string_view q, const PublicRows& rows) {
  std::size_t bytes = 8192;
  for (const auto& chunk : rows) {
    for (const PublicRow& row : *chunk.Value) bytes += row.Html.str().size();
  }
  SafeHTML doc;
  doc.reserve(bytes);
  openDocument(doc, "Pellomar - Public", Shell::Public);
  doc << "<header class=\"row between topline\"><span>Pellomar</span>"
         "<a href=\"/\">🔒 Login</a></header>\n<main>\n<div class=\"card\">\n"
         "<h1 class=\"h2\" id=\"entries\">Public list of confirmed entries</h1>\n"
         "<form class=\"row\" method=\"GET\" action=\"/public\">"
         "<input type=\"text\" name=\"q\" placeholder=\"Search…\" aria-label=\"Search\" "
         "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" value=\""_html
      << q
      << "\"><button type=\"submit\">Filter</button></form>\n"
         "<p class=\"row between\"><span class=\"muted\">Only <b>confirmed</b> entries are "
         "displayed.</span><a class=\"badge\" href=\"/public.json\">JSON</a></p>\n</div>\n"
         "<div class=\"card scroll\" tabindex=\"0\" role=\"region\" "
         "aria-labelledby=\"entries\">\n<table>\n<thead><tr><th>Benutzername</th>"
         "<th>Confirmed on</th></tr></thead>\n<tbody>\n"_html;
  const bool any = forEachFound(q, rows, [&doc](const PublicRow& row) { doc << row.Html; });
  if (!any) doc << "<tr><td colspan=\"2\" class=\"muted\">No matching entries</td></tr>\n"_html;
  doc << "</tbody>\n</table>\n</div>\n</main>\n"_html;
  closeDocument(doc, Shell::Public);
  return std::move(doc).str();
}

// The JSON document for the rows whose name q finds.
std::string publicJSON(std::string_view q, const PublicRows& rows) {
  std::string doc(kEntriesOpen);
  forEachFound(q, rows, [&doc](const PublicRow& row) {
    if (doc.size() > kEntriesOpen.size()) doc += ',';
    doc += row.JSON;
  });
  doc += kEntriesClose;
  return doc;
}

// The rows of both answers. The unfiltered page has no part that depends on the request, so its
// bytes are made once per version of the report list and shared by every response.
struct PublicCache {
  PublicRows Rows;
  std::shared_ptr<const std::string> Unfiltered;
};

PerList<Report, PublicCache> publicCache;

const PublicRows kNoRows;  // what the first making starts from

PublicCache makePublicCache(const List<Report>& reports, const PublicCache* previous) {
  // Both sides lvalues: a temporary on one side would copy previous->Rows.
  PublicCache cache{valuesPerRecord(reports, previous ? previous->Rows : kNoRows, makePublicRow),
                    nullptr};
  cache.Unfiltered = std::make_shared<const std::string>(publicPage("", cache.Rows));
  return cache;
}

// Kept per version of the report list, not per snapshot: other changes leave both answers alone.
std::shared_ptr<const PublicCache> currentPublicCache() {
  return publicCache.get(programStore().snapshot()->Reports, makePublicCache);
}

AnswerKey publicKey(const PublicCache& cache) {
  AnswerKey key;
  key.Source = &cache;
  return key;
}

}  // namespace

Response handlePublic(Request& req) {
  const std::shared_ptr<const PublicCache> cache = currentPublicCache();
  return cachedPage(req, publicKey(*cache), cache, PageCaching::Revalidated,
                    [&]() -> std::shared_ptr<const std::string> {
                      const std::string q = trimSpace(queryValue(req, "q"));
                      if (q.empty()) return cache->Unfiltered;
                      return std::make_shared<const std::string>(publicPage(q, cache->Rows));
                    });
}

Response handlePublicJSON(Request& req) {
  const std::shared_ptr<const PublicCache> cache = currentPublicCache();
  Response res = cachedPage(
      req, publicKey(*cache), cache, PageCaching::Revalidated,
      [&] {
        return std::make_shared<const std::string>(
            publicJSON(trimSpace(queryValue(req, "q")), cache->Rows));
      },
      kContentTypeJSON);
  // Other sites' tools may read it from their pages.
  if (!res.Later) res.Headers.push_back({"Access-Control-Allow-Origin", "*"});
  return res;
}

std::string renderPublicPage(const List<Report>& reports, std::string_view q) {
  return publicPage(q, valuesPerRecord(reports, kNoRows, makePublicRow));
}
