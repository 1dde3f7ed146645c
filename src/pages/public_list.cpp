#include "pages/public_list.h"

#include <memory>
#include <vector>

#include "pages/html.h"
#include "pages/layout.h"
#include "pages/snapshot_cache.h"
#include "server/form.h"
#include "store/db.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// The confirmed reports of one store as ready rows, with the names the search compares.
struct PublicRows {
  std::vector<std::string> LowerNames;
  std::vector<SafeHTML> Rows;
  std::size_t Bytes = 0;  // of all rows
};

PublicRows publicRows(const DB& data) {
  PublicRows out;
  for (const Report& report : data.Reports.Items) {
    if (report.Status != kStatusConfirmed) continue;
    SafeHTML row;
    row << "<tr><td>"_html << report.Name << "</td><td class=\"muted\">"_html
        << shortTime(report.ConfirmedAt).view() << "</td></tr>\n"_html;
    out.Bytes += row.str().size();
    out.LowerNames.push_back(toLowerSimple(report.Name));
    out.Rows.push_back(std::move(row));
  }
  return out;
}

// The page for the rows whose lower-cased name contains key (all when key is empty).
std::string publicPage(std::string_view q, std::string_view key, const PublicRows& rows) {
  SafeHTML doc;
  doc.reserve(rows.Bytes + 8192);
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
  for (std::size_t i = 0; i < rows.Rows.size(); ++i) {
    if (!key.empty() && rows.LowerNames[i].find(key) == std::string::npos) continue;
    any = true;
    doc << rows.Rows[i];
  }
  if (!any) doc << "<tr><td colspan=\"2\" class=\"muted\">No matching entries</td></tr>\n"_html;
  doc << "</tbody>\n</table>\n</div>\n</main>\n"_html;
  closeDocument(doc, Shell::Public);
  return std::move(doc).str();
}

// The unfiltered page has no part that depends on the request, so its bytes are made once per
// snapshot and shared by every response.
struct PublicCache {
  PublicRows Rows;
  std::shared_ptr<const std::string> Unfiltered;
};

PerSnapshot<PublicCache> publicCache;

PublicCache makePublicCache(const DB& data) {
  PublicCache cache{publicRows(data), nullptr};
  cache.Unfiltered = std::make_shared<const std::string>(publicPage("", "", cache.Rows));
  return cache;
}

}  // namespace

std::string renderPublicList(const DB& data, std::string_view q) {
  return publicPage(q, toLowerSimple(q), publicRows(data));
}

Response handlePublic(Request& req) {
  const std::string q = trimSpace(queryValue(req, "q"));
  const std::shared_ptr<const PublicCache> cache = publicCache.get(dbSnapshot(), makePublicCache);
  if (q.empty()) return htmlPage(cache->Unfiltered);
  return htmlPage(publicPage(q, toLowerSimple(q), cache->Rows));
}
