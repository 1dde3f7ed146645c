#include "pages/audit_page.h"

#include <algorithm>
#include <iterator>

#include "pages/app.h"
#include "pages/layout.h"
#include "server/access.h"
#include "store/store.h"

namespace {

// The actions whose details accountFailureDetails makes.
constexpr std::string_view kAccountFailures[] = {
    kActionUserResetPWFailed, kActionUserToggleAdminFailed, kActionUserDeleteFailed};

constexpr std::string_view kSeparator = ": ";

}  // namespace

void handleAudit(App& app, Request& req, Reply reply) {
  const std::shared_ptr<const DB> snapshot = app.Store.snapshot();
  reply.send(htmlPage(renderAuditPage(currentUser(req), recentAudit(*snapshot, kAuditPageRows))));
}

void appendAuditTable(SafeHTML& out, Markup headingID, const std::vector<AuditRow>& rows,
                      bool full) {
  out << "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\""_html << headingID
      << "\"><table class=\"stacked\">\n<thead><tr><th>Zeit</th>"_html
      << (full ? "<th>Nutzer</th>"_html : ""_html) << "<th>Aktion</th><th>Details</th>"_html
      << (full ? "<th>IP</th>"_html : ""_html) << "</tr></thead>\n<tbody>\n"_html;
  for (const AuditRow& row : rows) {
    out << "<tr><td class=\"muted\">"_html << row.When << "</td>"_html;
    if (full) out << "<td class=\"break\">"_html << row.Actor << "</td>"_html;
    out << "<td>"_html << row.Action << "</td><td class=\"muted break\">"_html;
    appendAuditDetails(out, row.Action, row.Details);
    if (full) out << "</td><td class=\"muted break\">"_html << row.IP;
    out << "</td></tr>\n"_html;
  }
  if (rows.empty()) {
    out << "<tr><td colspan=\""_html << (full ? "5"_html : "3"_html)
        << "\" class=\"muted\">Noch keine Ereignisse</td></tr>\n"_html;
  }
  out << "</tbody>\n</table></div>\n"_html;
}

std::string renderAuditPage(std::string_view user, const std::vector<AuditRow>& rows) {
  SafeHTML body;
  body << "<header class=\"row between topline\">"_html << badgeLink("/", "⬅ Zurück")
       << userBadge(user) << "</header>\n"_html;
  body
      << "<main class=\"card\">\n<h1 class=\"h2\" id=\"audit\">Audit-Log (vollständig)</h1>\n"_html;
  appendAuditTable(body, "audit"_html, rows, true);
  body << "</main>\n"_html;
  return renderDocument("Audit · Meldesystem", Shell::Wide, body);
}

std::string accountFailureDetails(std::string_view name, std::string_view error) {
  return std::string(name).append(kSeparator).append(error);
}

void appendAuditDetails(SafeHTML& out, std::string_view action, std::string_view details) {
  const std::size_t nameEnd = details.rfind(kSeparator);
  if (nameEnd == std::string_view::npos ||
      std::ranges::find(kAccountFailures, action) == std::end(kAccountFailures)) {
    out << details;
    return;
  }
  out << isolated(details.substr(0, nameEnd)) << details.substr(nameEnd);
}
