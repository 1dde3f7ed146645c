#include "pages/public_list.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ctime>
#include <functional>
#include <memory>

#include "pages/app.h"
#include "pages/layout.h"
#include "pages/list_rows.h"
#include "pages/response_cache.h"
#include "server/form.h"
#include "store/store.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// "2027-01-03T16:17:00Z". strftime, since GCC 12 has no std::format for chrono.
std::string utcTimestamp(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  return {text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc)};
}

using PublicRows = SearchRows<SafeHTML>;

SearchRow<SafeHTML> makePublicRow(const Report& report) {
  SearchRow<SafeHTML> row;
  if (report.Status != kStatusConfirmed) return row;
  row.Listed = &report;
  row.Comparable = NameSearch::comparable(report.Name);
  row.Shown << "<tr><td class=\"break\">"_html << report.Name << "</td><td class=\"muted\">"_html
            << formatShort(report.ConfirmedAt) << "</td></tr>\n"_html;
  return row;
}

std::string publicPage(std::string_view q, const PublicRows& rows) {
  SafeHTML doc;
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
  const auto hits = found(rows, q);
  for (const SearchRow<SafeHTML>* row : hits) doc << row->Shown;
  if (hits.empty())
    doc << "<tr><td colspan=\"2\" class=\"muted\">No matching entries</td></tr>\n"_html;
  doc << "</tbody>\n</table>\n</div>\n</main>\n"_html;
  closeDocument(doc, Shell::Public);
  return std::move(doc).str();
}

std::string publicJSON(std::string_view q, const PublicRows& rows) {
  std::string doc = "{\"entries\":[";
  for (const SearchRow<SafeHTML>* row : found(rows, q)) {
    if (doc.back() != '[') doc += ',';
    doc += publicEntryJSON(row->Listed->Name, row->Listed->ConfirmedAt);
  }
  return doc + "]}";
}

// Sends the answer that page(q, rows) makes for the current report list.
template <class Page>
void sendPublic(App& app, Request& req, Reply reply, Page page, std::string_view contentType,
                const std::vector<Header>& alsoSent) {
  const std::shared_ptr<const PublicRows> rows =
      app.PublicRows.get(app.Store.snapshot()->Reports, makePublicRow);
  AnswerKey key;
  key.Source = rows.get();
  const auto render = [&] {
    return std::make_shared<const std::string>(page(trimSpace(queryValue(req, "q")), *rows));
  };
  reply.send(cachedPage(app.Pages, req, std::move(key), rows, PageCaching::Revalidated,
                        std::cref(render), contentType, alsoSent));
}

}  // namespace

void handlePublic(App& app, Request& req, Reply reply) {
  sendPublic(app, req, std::move(reply), publicPage, kContentTypeHTML, {});
}

void handlePublicJSON(App& app, Request& req, Reply reply) {
  // Other sites' tools may read it from their pages.
  static const std::vector<Header> kOpenToOtherSites = {{"Access-Control-Allow-Origin", "*"}};
  sendPublic(app, req, std::move(reply), publicJSON, "application/json", kOpenToOtherSites);
}

std::string publicEntryJSON(std::string_view name, std::int64_t confirmedAt) {
  // An object keeps its keys in the order given.
  return boost::json::serialize(boost::json::object{
      {"name", name},
      {"confirmed_at", utcTimestamp(confirmedAt)},
  });
}

std::string renderPublicPage(const List<Report>& reports, std::string_view q) {
  return publicPage(q, valuesPerRecord(reports, PublicRows(), makePublicRow));
}
