// The dashboard: report form, recent audit events and every report. Its HTML is a pure function
// of the data it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages/html.h"
#include "pages/list_rows.h"
#include "server/http.h"
#include "store/audit.h"
#include "store/records.h"

struct App;

void handleIndex(App& app, Request& req, Reply reply);

// Shown above everything while saves fail.
inline constexpr std::string_view kSaveFailingNotice =
    "⚠ Speichern fehlgeschlagen: Die letzten Änderungen sind nur im Speicher und gehen bei einem "
    "Neustart verloren, bis wieder ein Speichern gelingt.";

struct DashboardData {
  std::string_view User;
  bool IsAdmin = false;
  std::string_view Q;                 // the search text, trimmed
  std::vector<AuditRow> RecentAudit;  // newest first
  std::int64_t Now = 0;               // Unix seconds, shown in the footer
  bool SaveFailing = false;           // the last save failed: changes are in memory only
};

// One report's row rendered ahead for admins or for other members; whether the viewer is its
// reporter (confirm button or waiting badge) is decided when the page is put together.
struct ReportRowHTML {
  std::string ReportedBy;
  bool Reported = false;   // status "Gemeldet"
  SafeHTML Cells;          // from "<tr>" to the opening of the actions cell and its box
  SafeHTML ConfirmButton;  // only when Reported
  SafeHTML DeleteButton;   // only for admins
};

ReportRowHTML renderReportRow(const Report& report, bool admin);

// The complete page with rows made by renderReportRow for data.IsAdmin, in their order.
std::string renderDashboard(const DashboardData& data,
                            const std::vector<const ReportRowHTML*>& rows);
