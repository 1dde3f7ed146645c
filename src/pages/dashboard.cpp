#include "pages/dashboard.h"

#include "pages/dashboard_page.h"
#include "server/access.h"
#include "server/form.h"
#include "store/db.h"
#include "store/users.h"
#include "text/time_format.h"
#include "text/unicode.h"

Response handleIndex(Request& req) {
  const std::string user = currentUser(req);
  const std::string q = trimSpace(queryValue(req, "q"));
  // The snapshot is a copy made under dbMu when the store last changed; rendering from it
  // holds up no other request and cannot see a change half-way.
  const std::shared_ptr<const DB> snapshot = dbSnapshot();

  DashboardData data;
  data.User = user;
  data.IsAdmin = isAdmin(user);
  data.Q = q;
  data.Reports = matchingReports(snapshot->Reports.Items, q);
  data.RecentAudit = recentAudit(8);
  data.Now = nowUnix();
  return htmlPage(renderDashboard(data));
}
