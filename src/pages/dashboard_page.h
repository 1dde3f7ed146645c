// The dashboard's HTML as a pure function of the data it shows, and the report search that
// chooses its rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/audit.h"
#include "store/records.h"

struct DashboardData {
  std::string_view User;
  bool IsAdmin = false;
  std::string_view Q;                  // the search text, trimmed
  std::vector<const Report*> Reports;  // in stored order; must outlive the render
  std::vector<AuditRow> RecentAudit;   // newest first
  std::int64_t Now = 0;                // Unix seconds, shown in the footer
};

// The reports whose name, lower-cased, contains q lower-cased, in stored order; every report
// when q is empty. The pointers point into reports.
std::vector<const Report*> matchingReports(const std::vector<Report>& reports, std::string_view q);

// The complete page.
std::string renderDashboard(const DashboardData& data);
