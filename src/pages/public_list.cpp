#include "pages/public_list.h"

#include <memory>
#include <vector>

#include "pages/cached_page.h"
#include "pages/html.h"
#include "pages/layout.h"
#include "pages/name_search.h"
#include "pages/snapshot_cache.h"
#include "server/form.h"
#include "store/per_chunk.h"
#include "store/store.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// One report's row: only confirmed reports are listed, with the name the search compares.
struct PublicRow {
  bool Listed = false;
  std::string Comparable;
  SafeHTML Html;
};

PublicRow makePublicRow(const Report& report) {
  PublicRow row;
  if (report.Status != kStatusConfirmed) return row;
  row.Listed = true;
  row.Comparable = NameSearch::comparable(report.Name);
  row.Html << "<tr><td class=\"break\">"_html << report.Name << "</td><td class=\"muted\">"_html
           << shortTime(report.ConfirmedAt).view() << "</td></tr>\n"_html;
  return row;
}

using PublicRows = ChunkValues<Report, std::vector<PublicRow>>;

// The page for the rows whose name q finds.
std::string publicPage(std::string_view q, const PublicRows& rows) {
  const NameSearch search(q);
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
         "<p class=\"muted\">Only <b>confirmed</b> entries are displayed.</p>\n</div>\n"
         "<div class=\"card scroll\" tabindex=\"0\" role=\"region\" "
         "aria-labelledby=\"entries\">\n<table>\n<thead><tr><th>Benutzername</th>"
         "<th>Confirmed on</th></tr></thead>\n<tbody>\n"_html;
  bool any = false;
  for (const auto& chunk : rows) {
    for (const PublicRow& row : *chunk.Value) {
      if (!row.Listed || !search.matches(row.Comparable)) continue;
      any = true;
      doc << row.Html;
    }
  }
  if (!any) doc << "<tr><td colspan=\"2\" class=\"muted\">No matching entries</td></tr>\n"_html;
  doc << "</tbody>\n</table>\n</div>\n</main>\n"_html;
  closeDocument(doc, Shell::Public);
  return std::move(doc).str();
}

// The unfiltered page has no part that depends on the request, so its bytes are made once per
// version of the report list and shared by every response.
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

}  // namespace

Response handlePublic(Request& req) {
  // Kept per version of the report list, not per snapshot: other changes leave the page alone.
  std::shared_ptr<const PublicCache> cache =
      publicCache.get(programStore().snapshot()->Reports, makePublicCache);
  AnswerKey key;
  key.Source = cache.get();
  return cachedPage(req, std::move(key), cache, PageCaching::Revalidated,
                    [&]() -> std::shared_ptr<const std::string> {
                      const std::string q = trimSpace(queryValue(req, "q"));
                      if (q.empty()) return cache->Unfiltered;
                      return std::make_shared<const std::string>(publicPage(q, cache->Rows));
                    });
}

std::string renderPublicPage(const List<Report>& reports, std::string_view q) {
  return publicPage(q, valuesPerRecord(reports, kNoRows, makePublicRow));
}
