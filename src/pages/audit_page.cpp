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

std::string renderAuditPage(std::string_view user, const std::vector<AuditRow>& rows) {
  SafeHTML body;
  body << "<header class=\"row between topline\">"_html << badgeLink("/", "⬅ Zurück")
       << badge(userLabel(user)) << "</header>\n"_html;
  body << "<main class=\"card\">\n<h1 class=\"h2\" id=\"audit\">Audit-Log (vollständig)</h1>\n"
          "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"audit\">"
          "<table class=\"stacked\">\n"
          "<thead><tr><th>Zeit</th><th>Nutzer</th><th>Aktion</th><th>Details</th><th>IP</th>"
          "</tr></thead>\n<tbody>\n"_html;
  for (const AuditRow& row : rows) {
    body << "<tr><td class=\"muted\">"_html << row.When << "</td><td class=\"break\">"_html
         << row.Actor << "</td><td>"_html << row.Action << "</td><td class=\"muted break\">"_html;
    appendAuditDetails(body, row.Action, row.Details);
    body << "</td><td class=\"muted break\">"_html << row.IP << "</td></tr>\n"_html;
  }
  if (rows.empty()) {
    body << "<tr><td colspan=\"5\" class=\"muted\">Noch keine Ereignisse</td></tr>\n"_html;
  }
  body << "</tbody>\n</table></div>\n</main>\n"_html;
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
