/*
 * Builds the dashboard's HTML in one pass from a DashboardData, rendering each report row on the
 * spot for the current viewer. matchingReports selects the reports for a search text;
 * renderDashboard reserves a buffer by estimatedSize, lets the append functions write into it in
 * page order, and passes the body to renderDocument. Reports are borrowed through pointers, so the
 * list they point into has to stay alive and unchanged until rendering is done.
 */
#include "pages/dashboard_page.h"

#include <charconv>

#include "pages/layout.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// A number as text without a heap allocation; the page writes several per row.
class Decimal {
 public:
  // 24 characters hold any std::int64_t, which needs at most 20 with its sign, so the result of
  // to_chars is used without an error check. The end pointer minus the start is the length: -15
  // gives 3.
  explicit Decimal(std::int64_t value) {
    size_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                                     digits_);
  }
  // Valid only as long as this object, and not null-terminated.
  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_ = 0;
};

void appendHeader(SafeHTML& out, const DashboardData& data) {
  out << "<header class=\"row between topline\">\n<div class=\"brand\">Pellomar</div>\n"
         "<nav class=\"row tight\">"_html;
  if (data.IsAdmin) out << badgeLink("/users", "👥 Nutzer");
  out << badgeLink("/audit", "🪪 Audit") << badgeLink("/me", "🔒 Passwort");
  out << badge("👤 " + std::string(data.User))
      << postButton("/logout", {}, "Logout", ButtonKind::Secondary) << "</nav>\n</header>\n"_html;
}

void appendReportForm(SafeHTML& out) {
  out << "<section class=\"card grow\">\n<h2>Neuen Benutzernamen melden</h2>\n"
         "<form method=\"POST\" action=\"/report\" class=\"row\">"
         "<input type=\"text\" name=\"name\" placeholder=\"z.B. max.mustermann\" required>"
         "<input type=\"text\" name=\"reason\" placeholder=\"(optional) Grund zur Meldung\">"
         "<button type=\"submit\">Melden</button></form>\n"
         "<p class=\"notice\">Einträge starten mit Status <b>Gemeldet</b> und müssen von einem "
         "<u>anderen</u> Nutzer bestätigt werden.</p>\n</section>\n"_html;
}

// Writes every row it is given, while the line under the heading speaks of 8; the caller has to
// limit the rows to that.
void appendRecentAudit(SafeHTML& out, const std::vector<AuditRow>& rows) {
  out << "<section class=\"card grow\">\n<h2>Audit-Log</h2>\n"
         "<div class=\"muted\">Letzte 8 Ereignisse</div>\n<div class=\"scroll\"><table>\n"
         "<thead><tr><th>Zeit</th><th>Aktion</th><th>Details</th></tr></thead>\n<tbody>\n"_html;
  for (const AuditRow& row : rows) {
    out << "<tr><td class=\"muted\">"_html << row.When << "</td><td>"_html << row.Action
        << "</td><td class=\"muted\">"_html << row.Details << "</td></tr>\n"_html;
  }
  if (rows.empty()) {
    out << "<tr><td colspan=\"3\" class=\"muted\">Noch keine Ereignisse</td></tr>\n"_html;
  }
  out << "</tbody>\n</table></div>\n</section>\n"_html;
}

// Takes the report's ID as text already made by appendReportRow. Each delete form sends it along
// with the reason's own ID, so the request names both.
void appendReasons(SafeHTML& out, const Report& report, std::string_view id, bool admin) {
  out << "<div class=\"muted\">Gründe:</div>\n<ul>\n"_html;
  for (const Reason& reason : report.Reasons.Items) {
    out << "<li>"_html << reason.Text << " <span class=\"muted\">— "_html << reason.AddedBy
        << " · "_html << formatShort(reason.AddedAt) << "</span>"_html;
    if (admin) {
      const Decimal rsid(reason.ID);
      out << " "_html
          << postButton("/reasons/delete", {{"id", id}, {"rsid", rsid.view()}}, "Entfernen",
                        ButtonKind::Secondary, "Grund löschen?"_html);
    }
    out << "</li>\n"_html;
  }
  out << "</ul>\n"_html;
}

void appendReportRow(SafeHTML& out, const Report& report, const DashboardData& data) {
  const Decimal id(report.ID);
  // Decides the action cell below: an open report offers the button or the waiting badge,
  // depending on the viewer, and any other status gives the confirmed badge.
  const bool reported = report.Status == kStatusReported;

  out << "<tr><td class=\"muted\">#"_html << id.view() << "</td><td>"_html << report.Name
      << "</td>\n<td>"_html << statusPill(report.Status) << "\n<div class=\"muted\">von "_html
      << report.ReportedBy << " am "_html << formatShort(report.CreatedAt) << "</div>\n"_html;
  if (report.Status == kStatusConfirmed) {
    out << "<div class=\"muted\">bestätigt von "_html << report.ConfirmedBy << " am "_html
        << formatShort(report.ConfirmedAt) << "</div>\n"_html;
  }
  // Skipped without reasons, so that no heading stands above an empty list; the form for adding
  // one follows either way.
  if (!report.Reasons.Items.empty()) appendReasons(out, report, id.view(), data.IsAdmin);
  out << "<form method=\"POST\" action=\"/reasons/add\" class=\"row tight\">"
         "<input type=\"hidden\" name=\"id\" value=\""_html
      << id.view()
      << "\"><input type=\"text\" name=\"text\" placeholder=\"Neuen Grund hinzufügen…\">"
         "<button type=\"submit\" class=\"secondary\">Hinzufügen</button></form>\n</td>\n"
         "<td class=\"right\">"_html;

  // The reporter cannot confirm their own report from this page, in line with the notice in the
  // report form that another user has to do it.
  if (reported && data.User != report.ReportedBy) {
    out << postButton("/confirm", {{"id", id.view()}}, "Bestätigen", ButtonKind::Accent);
  } else if (reported) {
    out << badge("⏳ Wartet auf Bestätigung");
  } else {
    out << badge("✔ Bereits bestätigt");
  }
  if (data.IsAdmin) {
    out << " "_html
        << postButton("/delete", {{"id", id.view()}}, "Löschen", ButtonKind::Danger,
                      "Wirklich löschen?"_html);
  }
  out << "</td></tr>\n"_html;
}

void appendReportTable(SafeHTML& out, const DashboardData& data) {
  out << "<section class=\"card\">\n<div class=\"row between\">\n"
         "<h2>Gemeldete Benutzernamen</h2>\n<form method=\"GET\" action=\"/\" class=\"row tight\">"
         "<input type=\"text\" name=\"q\" placeholder=\"Suche…\" value=\""_html
      << data.Q << "\"><button type=\"submit\" class=\"secondary\">Filtern</button>"_html
      << badgeLink("/audit", "Gesamtes Audit")
      << "</form>\n</div>\n<div class=\"scroll\"><table>\n<thead><tr><th>ID</th><th>Name</th>"
         "<th>Status</th><th class=\"right\">Aktionen</th></tr></thead>\n<tbody>\n"_html;
  for (const Report* report : data.Reports) appendReportRow(out, *report, data);
  // Reached both when there are no reports and when the search matches none; the cell spans all
  // four columns.
  if (data.Reports.empty()) {
    out << "<tr><td colspan=\"4\" class=\"muted\">Keine Einträge</td></tr>\n"_html;
  }
  out << "</tbody>\n</table></div>\n</section>\n"_html;
}

// A generous guess of the page size, so the writer rarely grows its buffer.
std::size_t estimatedSize(const DashboardData& data) {
  // The fixed amounts stand for markup, the added sizes for texts. With 8 audit events and one
  // report with one reason that is 8192 + 2048 + 1400 + 520 = 12160 bytes before the texts are
  // counted.
  std::size_t size = 8192 + data.RecentAudit.size() * 256;
  for (const Report* report : data.Reports) {
    size += 1400 + report->Name.size() + report->ReportedBy.size() + report->ConfirmedBy.size();
    for (const Reason& reason : report->Reasons.Items) {
      size += 520 + reason.Text.size() + reason.AddedBy.size();
    }
  }
  return size;
}

}  // namespace

// Returns pointers into reports, in the list's order; they dangle once that vector is changed or
// destroyed. An empty q selects every report.
std::vector<const Report*> matchingReports(const std::vector<Report>& reports, std::string_view q) {
  std::vector<const Report*> found;
  found.reserve(reports.size());
  // Both sides go through the same lowering, so "MAX" finds "max.mustermann" anywhere in the name.
  // The search text is lowered once, before the loop.
  const std::string key = toLowerSimple(q);
  for (const Report& report : reports) {
    // Testing for the empty key first spares lowering every name when nothing is searched for.
    if (key.empty() || toLowerSimple(report.Name).find(key) != std::string::npos) {
      found.push_back(&report);
    }
  }
  return found;
}

std::string renderDashboard(const DashboardData& data) {
  SafeHTML body;
  body.reserve(estimatedSize(data));
  appendHeader(body, data);
  // This inner box holds the report form and the audit events together and is closed before the
  // table, which gets the full section below.
  body << "<main>\n<div class=\"row top\">\n"_html;
  appendReportForm(body);
  appendRecentAudit(body, data.RecentAudit);
  body << "</div>\n"_html;
  appendReportTable(body, data);
  body << "</main>\n<footer class=\"foot\">Pellomar · Zeit: "_html << formatShort(data.Now)
       << "</footer>\n"_html;
  return renderDocument("Pellomar", Shell::Dashboard, body);
}
