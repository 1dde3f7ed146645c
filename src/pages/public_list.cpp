#include "pages/public_list.h"

#include <memory>
#include <vector>

#include "pages/app.h"
#include "pages/cached_page.h"
#include "pages/layout.h"
#include "pages/name_search.h"
#include "pages/public_json.h"
#include "server/form.h"
#include "store/store.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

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

const PublicRows kNoRows;  // what the first making starts from

PublicListing makePublicListing(const List<Report>& reports, const PublicListing* previous) {
  // Both sides lvalues: a temporary on one side would copy previous->Rows.
  PublicListing listing{
      valuesPerRecord(reports, previous ? previous->Rows : kNoRows, makePublicRow), nullptr};
  listing.Unfiltered = std::make_shared<const std::string>(publicPage("", listing.Rows));
  return listing;
}

// Kept per version of the report list, not per snapshot: other changes leave both answers alone.
std::shared_ptr<const PublicListing> currentListing(App& app) {
  return app.Public.get(app.Store.snapshot()->Reports, makePublicListing);
}

AnswerKey publicKey(const PublicListing& listing) {
  AnswerKey key;
  key.Source = &listing;
  return key;
}

}  // namespace

void handlePublic(App& app, Request& req, Reply reply) {
  const std::shared_ptr<const PublicListing> listing = currentListing(app);
  cachedPage(app.Pages, req, std::move(reply), publicKey(*listing), listing,
             PageCaching::Revalidated, [&]() -> std::shared_ptr<const std::string> {
               const std::string q = trimSpace(queryValue(req, "q"));
               if (q.empty()) return listing->Unfiltered;
               return std::make_shared<const std::string>(publicPage(q, listing->Rows));
             });
}

void handlePublicJSON(App& app, Request& req, Reply reply) {
  // Other sites' tools may read it from their pages.
  static const std::vector<Header> kOpenToOtherSites = {{"Access-Control-Allow-Origin", "*"}};
  const std::shared_ptr<const PublicListing> listing = currentListing(app);
  cachedPage(
      app.Pages, req, std::move(reply), publicKey(*listing), listing, PageCaching::Revalidated,
      [&] {
        return std::make_shared<const std::string>(
            publicJSON(trimSpace(queryValue(req, "q")), listing->Rows));
      },
      kContentTypeJSON, kOpenToOtherSites);
}

std::string renderPublicPage(const List<Report>& reports, std::string_view q) {
  return publicPage(q, valuesPerRecord(reports, kNoRows, makePublicRow));
}
