#include "pages/dashboard.h"

#include <memory>
#include <string>
#include <vector>

#include "pages/dashboard_page.h"
#include "pages/snapshot_cache.h"
#include "server/access.h"
#include "server/form.h"
#include "store/db.h"
#include "store/users.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// Every report's row and lower-cased name, made once per snapshot for each kind of viewer.
struct DashboardRows {
  std::vector<std::string> LowerNames;
  std::vector<ReportRowHTML> Rows;
};

PerSnapshot<DashboardRows> adminRows;
PerSnapshot<DashboardRows> memberRows;

template <bool Admin>
DashboardRows makeDashboardRows(const DB& data) {
  DashboardRows out;
  out.LowerNames.reserve(data.Reports.Items.size());
  out.Rows.reserve(data.Reports.Items.size());
  for (const Report& report : data.Reports.Items) {
    out.LowerNames.push_back(toLowerSimple(report.Name));
    out.Rows.push_back(renderReportRow(report, Admin));
  }
  return out;
}

}  // namespace

Response handleIndex(Request& req) {
  const std::string user = currentUser(req);
  const std::string q = trimSpace(queryValue(req, "q"));
  // The snapshot is a copy made under dbMu when the store last changed; rendering from it
  // holds up no other request and cannot see a change half-way.
  const std::shared_ptr<const DB> snapshot = dbSnapshot();
  const bool admin = isAdmin(user);
  const std::shared_ptr<const DashboardRows> all =
      admin ? adminRows.get(snapshot, makeDashboardRows<true>)
            : memberRows.get(snapshot, makeDashboardRows<false>);

  const std::string key = toLowerSimple(q);
  std::vector<const ReportRowHTML*> rows;
  rows.reserve(all->Rows.size());
  for (std::size_t i = 0; i < all->Rows.size(); ++i) {
    if (key.empty() || all->LowerNames[i].find(key) != std::string::npos) {
      rows.push_back(&all->Rows[i]);
    }
  }

  DashboardData data;
  data.User = user;
  data.IsAdmin = admin;
  data.Q = q;
  data.RecentAudit = recentAudit(8);
  data.Now = nowUnix();
  return htmlPage(renderDashboard(data, rows));
}
