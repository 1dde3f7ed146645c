#include "pages/public_list.h"

#include "pages/html.h"
#include "pages/layout.h"
#include "server/form.h"
#include "store/db.h"
#include "text/time_format.h"
#include "text/unicode.h"

std::string renderPublicList(const DB& data, std::string_view q) {
  const std::string key = toLowerSimple(q);
  SafeHTML rows;
  bool any = false;
  for (const Report& report : data.Reports.Items) {
    if (report.Status != kStatusConfirmed) continue;
    if (!key.empty() && toLowerSimple(report.Name).find(key) == std::string::npos) continue;
    any = true;
    rows << "<tr><td>"_html << report.Name << "</td><td class=\"muted\">"_html
         << formatShort(report.ConfirmedAt) << "</td></tr>\n"_html;
  }
  if (!any) rows << "<tr><td colspan=\"2\" class=\"muted\">No matching entries</td></tr>\n"_html;

  SafeHTML body;
  body << "<div class=\"row between topline\"><span>Pellomar</span>"
          "<a href=\"/\">🔒 Login</a></div>\n"
          "<div class=\"card\">\n<h2>Public list of confirmed entries</h2>\n"
          "<form class=\"row\" method=\"GET\" action=\"/public\">"
          "<input type=\"text\" name=\"q\" placeholder=\"Search…\" value=\""_html
       << q
       << "\"><button type=\"submit\">Filter</button></form>\n"
          "<p class=\"muted\">Only <b>confirmed</b> entries are displayed.</p>\n</div>\n"
          "<div class=\"card scroll\">\n<table>\n<thead><tr><th>Benutzername</th>"
          "<th>Confirmed on</th></tr></thead>\n<tbody>\n"_html
       << rows << "</tbody>\n</table>\n</div>\n"_html;
  return renderDocument("Pellomar - Public", Shell::Public, body);
}

Response handlePublic(Request& req) {
  const std::string q = trimSpace(queryValue(req, "q"));
  return htmlPage(renderPublicList(*dbSnapshot(), q));
}
