// The audit page: the newest entries of the log, read-only, for every logged-in user.
#include "pages/audit_page.h"

#include "pages/html.h"
#include "pages/layout.h"
#include "server/access.h"
#include "store/db.h"

Response handleAudit(Request& req) {
  const std::vector<AuditRow> rows = recentAudit(*dbSnapshot(), kAuditPageRows);
  return htmlPage(renderAuditPage(currentUser(req), rows));
}

std::string renderAuditPage(std::string_view user, const std::vector<AuditRow>& rows) {
  SafeHTML body;
  body.reserve(1024 + rows.size() * 256);
  body << "<div class=\"row between topline\">"_html << badgeLink("/", "⬅ Zurück")
       << badge(std::string("👤 ").append(user)) << "</div>\n"_html;
  body << "<div class=\"card\">\n<h2>Audit-Log (vollständig)</h2>\n<div class=\"scroll\"><table>\n"
          "<thead><tr><th>Zeit</th><th>Nutzer</th><th>Aktion</th><th>Details</th><th>IP</th>"
          "</tr></thead>\n<tbody>\n"_html;
  for (const AuditRow& row : rows) {
    body << "<tr><td class=\"muted\">"_html << row.When << "</td><td>"_html << row.Actor
         << "</td><td>"_html << row.Action << "</td><td class=\"muted\">"_html << row.Details
         << "</td><td class=\"muted\">"_html << row.IP << "</td></tr>\n"_html;
  }
  if (rows.empty()) {
    body << "<tr><td colspan=\"5\" class=\"muted\">Noch keine Ereignisse</td></tr>\n"_html;
  }
  body << "</tbody>\n</table></div>\n</div>\n"_html;
  return renderDocument("Audit · Meldesystem", Shell::Wide, body);
}
