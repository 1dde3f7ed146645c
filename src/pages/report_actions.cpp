#include "pages/report_actions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "server/access.h"
#include "server/form.h"
#include "store/audit.h"
#include "store/db.h"
#include "store/ids.h"
#include "store/report_names.h"
#include "text/decimal.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

// Adding is refused once a report holds more than 50, so 51 is the most it can reach.
constexpr std::size_t kMaxReasons = 51;

// "ID <id> · <text>"
std::string idDetails(std::int64_t id, std::string_view text) {
  std::string details = "ID " + std::to_string(id) + " · ";
  details += text;
  return details;
}

std::string reportDetails(std::int64_t id) { return "Report " + std::to_string(id); }

std::string reasonDetails(std::int64_t id, std::int64_t rsid) {
  return reportDetails(id) + ", Reason " + std::to_string(rsid);
}

// The index of the first report with that ID, or db.Reports.size(). Caller holds dbMu.
std::size_t findReport(std::int64_t id) {
  return static_cast<std::size_t>(std::ranges::find(db.Reports, id, &Report::ID) -
                                  db.Reports.begin());
}

// Every change here is followed by its audit entry, and appendAudit returns once a save holding
// both has ended; a failed save keeps the change in memory for the next one.
void publishForAudit() { (void)publishChange(); }

}  // namespace

Response handleReport(Request& req) {
  const std::string name = trimSpace(formValue(req, "name"));
  const std::string reason = trimSpace(formValue(req, "reason"));
  if (name.empty()) return redirect(req, "/?msg=leer");
  const std::string user = currentUser(req);

  std::optional<std::int64_t> newID;
  bool duplicate = false;
  {
    // Check and insert in one hold, so two reports of one name cannot both get in.
    std::lock_guard lock(dbMu);
    duplicate = hasReportNamed(db.Reports, name);
    const std::optional<std::int64_t> id = duplicate ? std::nullopt : takeReportID(db);
    const std::optional<std::int64_t> rid = !id || reason.empty() ? std::nullopt : takeReasonID(db);
    if (id && (reason.empty() || rid)) {
      const std::int64_t now = nowUnix();
      Report report;
      report.ID = *id;
      report.Name = name;
      report.Status = std::string(kStatusReported);
      report.ReportedBy = user;
      report.CreatedAt = now;
      if (rid) report.Reasons.pushBack({*rid, reason, user, now});
      newID = report.ID;
      db.Reports.pushFront(std::move(report));
      publishForAudit();
    }
  }

  if (duplicate) {
    appendAudit(user, kActionReportSkip, "Duplikat: " + name, clientIP(req));
    return redirect(req, "/?msg=exists");
  }
  if (!newID) {
    appendAudit(user, kActionReportSkip, "Keine freie ID: " + name, clientIP(req));
    return redirect(req, "/");
  }
  appendAudit(user, kActionReport, idDetails(*newID, name), clientIP(req));
  return redirect(req, "/");
}

Response handleConfirm(Request& req) {
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::string user = currentUser(req);

  bool denied = false;
  std::optional<std::string> confirmed;  // the name, when this request confirmed it
  {
    std::lock_guard lock(dbMu);
    const std::size_t i = findReport(id);
    if (i != db.Reports.size()) {
      const Report& report = db.Reports[i];
      // Before the status check, so a reporter is told no also on a report already confirmed.
      if (report.ReportedBy == user) {
        denied = true;
      } else if (report.Status != kStatusConfirmed) {
        confirmed = report.Name;
        db.Reports.update(i, [&user](Report& changed) {
          changed.Status = std::string(kStatusConfirmed);
          changed.ConfirmedBy = user;
          changed.ConfirmedAt = nowUnix();
        });
        publishForAudit();
      }
    }
  }

  if (denied) {
    appendAudit(user, kActionConfirmDenied, idDetails(id, "eigener Eintrag"), clientIP(req));
  }
  if (confirmed) appendAudit(user, kActionConfirm, idDetails(id, *confirmed), clientIP(req));
  return redirect(req, "/");
}

Response handleReasonAdd(Request& req) {
  const std::string user = currentUser(req);
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::string text = trimSpace(formValue(req, "text"));
  if (text.empty()) return redirect(req, "/?msg=reason_empty");

  bool added = false;
  {
    std::lock_guard lock(dbMu);
    const std::size_t i = findReport(id);
    if (i != db.Reports.size() && db.Reports[i].Reasons.size() < kMaxReasons) {
      if (const std::optional<std::int64_t> rid = takeReasonID(db)) {
        db.Reports.update(i, [&](Report& report) {
          report.Reasons.pushBack({*rid, text, user, nowUnix()});
        });
        added = true;
        publishForAudit();
      }
    }
  }

  appendAudit(user, added ? kActionReasonAdd : kActionReasonAddFailed, reportDetails(id),
              clientIP(req));
  return redirect(req, "/");
}

Response handleReasonDelete(Request& req) {
  const std::string user = currentUser(req);
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::int64_t rsid = parseInt64(formValue(req, "rsid"));

  bool removed = false;
  {
    std::lock_guard lock(dbMu);
    const std::size_t i = findReport(id);
    if (i != db.Reports.size()) {
      const List<Reason>& reasons = db.Reports[i].Reasons;
      const auto reason = std::ranges::find(reasons, rsid, &Reason::ID);
      if (reason != reasons.end()) {
        const auto at = static_cast<std::size_t>(reason - reasons.begin());
        db.Reports.update(i, [at](Report& report) { report.Reasons.erase(at); });
        removed = true;
        publishForAudit();
      }
    }
  }

  appendAudit(user, removed ? kActionReasonDelete : kActionReasonDeleteFailed,
              reasonDetails(id, rsid), clientIP(req));
  return redirect(req, "/");
}

Response handleDelete(Request& req) {
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::string user = currentUser(req);

  std::optional<std::string> removed;  // the name of the deleted report
  {
    std::lock_guard lock(dbMu);
    const std::size_t i = findReport(id);
    if (i != db.Reports.size()) {
      removed = db.Reports[i].Name;
      db.Reports.erase(i);
      publishForAudit();
    }
  }

  if (removed) appendAudit(user, kActionDelete, idDetails(id, *removed), clientIP(req));
  return redirect(req, "/");
}
