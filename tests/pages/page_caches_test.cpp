// The pages' caches (rows per chunk of the report list, finished answers per snapshot and viewer)
// against pages made afresh from the same snapshot, after every one of many random changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pages/dashboard.h"
#include "pages/public_list.h"
#include "store/audit.h"
#include "store/store.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

namespace {

using Rng = std::mt19937;

// Uniform index from 0 to n - 1. n must be at least 1: for 0, n - 1 would wrap to the largest
// size_t.
std::size_t pick(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// The dashboard of viewer for snapshot, each row rendered from its report.
std::string freshDashboard(const DB& snapshot, std::string_view viewer, bool admin) {
  std::vector<ReportRowHTML> made;
  made.reserve(snapshot.Reports.size());
  for (const Report& report : snapshot.Reports) made.push_back(renderReportRow(report, admin));
  // Pointers into made are taken only once it is full, as a growing vector would move its rows;
  // made has to outlive the render call.
  std::vector<const ReportRowHTML*> rows;
  for (const ReportRowHTML& row : made) rows.push_back(&row);
  DashboardData data;
  data.User = viewer;
  data.IsAdmin = admin;
  data.RecentAudit = recentAudit(snapshot, 8);
  data.Now = nowUnix();
  return renderDashboard(data, rows);
}

class PageCaches : public AppTest {
 protected:
  std::string served(std::string_view target, std::string_view viewer) {
    return std::string(routeAs(app(), viewer, "GET", target).body());
  }
};

TEST_F(PageCaches, ServeWhatAFreshRenderMakesAfterEveryChange) {
  Rng rng(20261220);
  std::int64_t nextID = 1;
  const auto newReport = [&](DB& db) {
    Report r = makeReport(nextID, "name-" + std::to_string(nextID), kStatusReported);
    r.ReportedBy = pick(rng, 2) == 0 ? "alice" : "root";
    ++nextID;
    db.Reports.pushFront(std::move(r));
  };
  changeStore([&](DB& db) {
    db.Users.pushBack({"alice", "", false, kReportCreated});
    db.Users.pushBack({"root", "", true, kReportCreated});
    for (int i = 0; i < 200; ++i) newReport(db);
  });
  const std::vector<std::pair<const char*, std::function<void(DB&)>>> changes = {
      {"report", newReport},
      {"confirm",
       [&](DB& db) {
         db.Reports.update(pick(rng, db.Reports.size()), [](Report& r) {
           r.Status = std::string(kStatusConfirmed);
           r.ConfirmedBy = "bob";
           r.ConfirmedAt = kReportConfirmed;
         });
       }},
      {"reason",
       [&](DB& db) {
         db.Reports.update(pick(rng, db.Reports.size()), [&](Report& r) {
           r.Reasons.pushBack({nextID++, "warum <" + std::to_string(nextID) + ">", "alice", 1});
         });
       }},
      {"delete", [&](DB& db) { db.Reports.erase(pick(rng, db.Reports.size())); }},
      {"audit",
       [&](DB& db) {
         addAudit(db, {kReportCreated, "alice", "login", "Erfolg", "ip"});
       }},
  };
  for (int step = 0; step < 300; ++step) {
    const auto& [what, change] = changes[pick(rng, changes.size())];
    changeStore(change);
    const std::shared_ptr<const DB> snapshot = store().snapshot();
    for (const auto& [viewer, admin] : {std::pair{"root", true}, std::pair{"alice", false}}) {
      // The footer shows the minute: made again should the minute turn in between.
      std::string page, fresh;
      for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int64_t minute = nowUnix() / 60;
        page = served("/", viewer);
        fresh = freshDashboard(*snapshot, viewer, admin);
        if (nowUnix() / 60 == minute) break;
      }
      ASSERT_EQ(page, fresh) << "step " << step << " after " << what << ", viewer " << viewer;
    }
    ASSERT_EQ(served("/public", ""), renderPublicPage(snapshot->Reports, ""))
        << "step " << step << " after " << what;
    ASSERT_EQ(served("/public?q=name-1", ""), renderPublicPage(snapshot->Reports, "name-1"))
        << "step " << step << " after " << what;
  }
}

}  // namespace
