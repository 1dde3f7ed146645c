#include "pages/dashboard.h"

#include <functional>
#include <memory>
#include <string>

#include "pages/app.h"
#include "pages/audit_page.h"
#include "pages/layout.h"
#include "pages/response_cache.h"
#include "server/access.h"
#include "server/form.h"
#include "store/store.h"
#include "store/users.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

void appendHeader(SafeHTML& out, const DashboardData& data) {
  out << "<header class=\"row between topline\">\n<h1 class=\"brand\">Pellomar</h1>\n"
         "<nav class=\"row tight\">"_html;
  if (data.IsAdmin) out << badgeLink("/users", "👥 Nutzer");
  out << badgeLink("/audit", "🪪 Audit") << badgeLink("/me", "🔒 Passwort");
  out << userBadge(data.User) << postButton("/logout", {}, "Logout", ButtonKind::Secondary)
      << "</nav>\n</header>\n"_html;
}

void appendReportForm(SafeHTML& out) {
  out << "<section class=\"card grow\">\n<h2>Neuen Benutzernamen melden</h2>\n"
         "<form method=\"POST\" action=\"/report\" class=\"row\">"
         "<input type=\"text\" name=\"name\" placeholder=\"z.B. max.mustermann\" "
         "aria-label=\"z.B. max.mustermann\" autocapitalize=\"none\" autocorrect=\"off\" "
         "spellcheck=\"false\" required>"
         "<input type=\"text\" name=\"reason\" placeholder=\"(optional) Grund zur Meldung\" "
         "aria-label=\"(optional) Grund zur Meldung\">"
         "<button type=\"submit\">Melden</button></form>\n"
         "<p class=\"notice\">Einträge starten mit Status <b>Gemeldet</b> und müssen von einem "
         "<u>anderen</u> Nutzer bestätigt werden.</p>\n</section>\n"_html;
}

void appendRecentAudit(SafeHTML& out, const std::vector<AuditRow>& rows) {
  out << "<section class=\"card grow\">\n<h2 id=\"recent-audit\">Audit-Log</h2>\n"
         "<div class=\"muted\">Letzte 8 Ereignisse</div>\n"_html;
  appendAuditTable(out, "recent-audit"_html, rows, false);
  out << "</section>\n"_html;
}

void appendReasons(SafeHTML& out, const Report& report, std::string_view id, bool admin) {
  out << "<div class=\"muted\">Gründe:</div>\n<ul>\n"_html;
  for (const Reason& reason : report.Reasons) {
    out << "<li>"_html << isolated(reason.Text) << " <span class=\"muted\">— "_html
        << isolated(reason.AddedBy) << " · "_html << formatShort(reason.AddedAt) << "</span>"_html;
    if (admin) {
      out << " "_html
          << postButton("/reasons/delete", {{"id", id}, {"rsid", std::to_string(reason.ID)}},
                        "Entfernen", ButtonKind::Secondary, reason.Text, Confirm::DeleteReason);
    }
    out << "</li>\n"_html;
  }
  out << "</ul>\n"_html;
}

// The ID, name and status cells, and the opening of the actions cell.
void appendCells(SafeHTML& out, const Report& report, std::string_view id, bool admin) {
  out << "<tr><td class=\"muted\">#"_html << id << "</td><td class=\"break\">"_html << report.Name
      << "</td>\n<td class=\"break\">"_html
      << (report.Status == kStatusReported ? "<span class=\"pill reported\">Gemeldet</span>"_html
                                           : "<span class=\"pill confirmed\">Bestätigt</span>"_html)
      << "\n<div class=\"muted\">von "_html << isolated(report.ReportedBy) << " am "_html
      << formatShort(report.CreatedAt) << "</div>\n"_html;
  if (report.Status == kStatusConfirmed) {
    out << "<div class=\"muted\">bestätigt von "_html << isolated(report.ConfirmedBy) << " am "_html
        << formatShort(report.ConfirmedAt) << "</div>\n"_html;
  }
  if (!report.Reasons.empty()) appendReasons(out, report, id, admin);
  out << "<form method=\"POST\" action=\"/reasons/add\" class=\"row tight\">"
         "<input type=\"hidden\" name=\"id\" value=\""_html
      << id
      << "\"><input type=\"text\" name=\"text\" placeholder=\"Neuen Grund hinzufügen…\" "
         "aria-label=\"Neuen Grund hinzufügen\">"
         "<button type=\"submit\" class=\"secondary\" aria-label=\"Hinzufügen: "_html
      << report.Name
      << "\">Hinzufügen</button></form>\n</td>\n<td class=\"right\"><div class=\"actions\">"_html;
}

void appendReportRow(SafeHTML& out, const ReportRowHTML& row, const DashboardData& data) {
  out << row.Cells;
  if (row.Reported && data.User != row.ReportedBy) {
    out << row.ConfirmButton;
  } else if (row.Reported) {
    out << "<span class=\"badge\">⏳ Wartet auf Bestätigung</span>"_html;
  } else {
    out << "<span class=\"badge\">✔ Bereits bestätigt</span>"_html;
  }
  if (data.IsAdmin) out << row.DeleteButton;
  out << "</div></td></tr>\n"_html;
}

void appendReportTable(SafeHTML& out, const DashboardData& data,
                       const std::vector<const ReportRowHTML*>& rows) {
  out << "<section class=\"card\">\n<div class=\"row between\">\n"
         "<h2 id=\"reports\">Gemeldete Benutzernamen</h2>\n"
         "<form method=\"GET\" action=\"/\" class=\"row tight\">"
         "<input type=\"text\" name=\"q\" placeholder=\"Suche…\" aria-label=\"Suche\" "
         "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" value=\""_html
      << data.Q << "\"><button type=\"submit\" class=\"secondary\">Filtern</button>"_html
      << badgeLink("/audit", "Gesamtes Audit") << badgeLink("/export.csv", "CSV-Export")
      << "</form>\n</div>\n<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
         "aria-labelledby=\"reports\"><table class=\"stacked reports\">\n"
         "<thead><tr><th>ID</th><th>Name</th>"
         "<th>Status</th><th class=\"right\">Aktionen</th></tr></thead>\n<tbody>\n"_html;
  for (const ReportRowHTML* row : rows) appendReportRow(out, *row, data);
  if (rows.empty()) {
    out << "<tr><td colspan=\"4\" class=\"muted\">Keine Einträge</td></tr>\n"_html;
  }
  out << "</tbody>\n</table></div>\n</section>\n"_html;
}

// The page's size but for its report rows, generously.
std::size_t frameSize(const DashboardData& data) {
  // A fixed allowance for the markup around the rows, plus the texts of variable length. Each
  // audit event counts 256 bytes for its tags and time on top of its action and details.
  std::size_t size = 16384 + data.User.size() + data.Q.size();
  for (const AuditRow& row : data.RecentAudit) size += 256 + row.Action.size() + row.Details.size();
  return size;
}

}  // namespace

void handleIndex(App& app, Request& req, Reply reply) {
  const std::string user = currentUser(req);
  // One snapshot for the whole page, so its rows, the viewer's role and the audit events agree.
  std::shared_ptr<const DB> snapshot = app.Store.snapshot();
  const bool admin = isAdmin(*snapshot, user);
  const std::int64_t now = nowUnix();
  const bool saveFailing = app.Store.saveFailing();
  AnswerKey key;
  key.Source = snapshot.get();
  key.Viewer = user;      // with the snapshot, that tells the role too
  key.Minute = now / 60;  // the footer shows the time
  key.SaveFailing = saveFailing;
  const auto render = [&] {
    const std::string q = trimSpace(queryValue(req, "q"));
    const auto makeRow = [admin](const Report& report) {
      return SearchRow<ReportRowHTML>{&report, NameSearch::comparable(report.Name),
                                      renderReportRow(report, admin)};
    };
    const std::shared_ptr<const SearchRows<ReportRowHTML>> all =
        (admin ? app.AdminRows : app.MemberRows).get(snapshot->Reports, makeRow);
    std::vector<const ReportRowHTML*> rows;
    for (const SearchRow<ReportRowHTML>* row : found(*all, q)) rows.push_back(&row->Shown);
    const DashboardData data{.User = user,
                             .IsAdmin = admin,
                             .Q = q,
                             .RecentAudit = recentAudit(*snapshot, 8),
                             .Now = now,
                             .SaveFailing = saveFailing};
    return std::make_shared<const std::string>(renderDashboard(data, rows));
  };
  reply.send(cachedPage(app.Pages, req, std::move(key), snapshot, PageCaching::Private,
                        std::cref(render)));
}

ReportRowHTML renderReportRow(const Report& report, bool admin) {
  const std::string id = std::to_string(report.ID);
  ReportRowHTML row;
  row.ReportedBy = report.ReportedBy;
  row.Reported = report.Status == kStatusReported;
  appendCells(row.Cells, report, id, admin);
  if (row.Reported) {
    row.ConfirmButton =
        postButton("/confirm", {{"id", id}}, "Bestätigen", ButtonKind::Accent, report.Name);
  }
  if (admin) {
    row.DeleteButton = postButton("/delete", {{"id", id}}, "Löschen", ButtonKind::Danger,
                                  report.Name, Confirm::DeleteReport);
  }
  return row;
}

std::string renderDashboard(const DashboardData& data,
                            const std::vector<const ReportRowHTML*>& rows) {
  std::size_t size = frameSize(data);
  for (const ReportRowHTML* row : rows) {
    size += row->Cells.str().size() + row->ConfirmButton.str().size() +
            row->DeleteButton.str().size() + 64;
  }
  SafeHTML doc;
  doc.reserve(size);
  openDocument(doc, "Pellomar", Shell::Dashboard);
  appendHeader(doc, data);
  doc << "<main>\n"_html;
  if (data.SaveFailing) {
    doc << "<p class=\"notice\" role=\"alert\">"_html << kSaveFailingNotice << "</p>\n"_html;
  }
  doc << "<div class=\"row top\">\n"_html;
  appendReportForm(doc);
  appendRecentAudit(doc, data.RecentAudit);
  doc << "</div>\n"_html;
  appendReportTable(doc, data, rows);
  doc << "</main>\n<footer class=\"foot\">Pellomar · Zeit: "_html << formatShort(data.Now)
      << "</footer>\n"_html;
  closeDocument(doc, Shell::Dashboard);
  return std::move(doc).str();
}
