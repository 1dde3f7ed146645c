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

// The first report with that ID, or end. Caller holds dbMu.
std::vector<Report>::iterator findReport(std::int64_t id) {
  return std::find_if(db.Reports.Items.begin(), db.Reports.Items.end(),
                      [id](const Report& report) { return report.ID == id; });
}

// A failed save keeps the change in memory; the next successful save writes it.
void saveIgnoringError() { (void)saveDB(); }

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
    duplicate =
        std::any_of(db.Reports.Items.begin(), db.Reports.Items.end(),
                    [&name](const Report& report) { return equalFoldSimple(report.Name, name); });
    const std::optional<std::int64_t> id = duplicate ? std::nullopt : takeReportID(db);
    const std::optional<std::int64_t> rid =
        !id || reason.empty() ? std::nullopt : takeReasonID(db);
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
      saveIgnoringError();
    }
  }

  if (duplicate) {
    appendAudit(user, kActionReportSkip, "Duplikat: " + name, req);
    return redirect(req, "/?msg=exists");
  }
  if (!newID) {
    appendAudit(user, kActionReportSkip, "Keine freie ID: " + name, req);
    return redirect(req, "/");
  }
  appendAudit(user, kActionReport, idDetails(*newID, name), req);
  return redirect(req, "/");
}

Response handleConfirm(Request& req) {
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::string user = currentUser(req);

  bool denied = false;
  std::optional<std::string> confirmed;  // the name, when this request confirmed it
  {
    std::lock_guard lock(dbMu);
    const auto report = findReport(id);
    if (report != db.Reports.Items.end()) {
      // Before the status check, so a reporter is told no also on a report already confirmed.
      if (report->ReportedBy == user) {
        denied = true;
      } else if (report->Status != kStatusConfirmed) {
        report->Status = std::string(kStatusConfirmed);
        report->ConfirmedBy = user;
        report->ConfirmedAt = nowUnix();
        confirmed = report->Name;
        saveIgnoringError();
      }
    }
  }

  if (denied) appendAudit(user, kActionConfirmDenied, idDetails(id, "eigener Eintrag"), req);
  if (confirmed) appendAudit(user, kActionConfirm, idDetails(id, *confirmed), req);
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
    const auto report = findReport(id);
    if (report != db.Reports.Items.end() && report->Reasons.Items.size() < kMaxReasons) {
      if (const std::optional<std::int64_t> rid = takeReasonID(db)) {
        report->Reasons.pushBack({*rid, text, user, nowUnix()});
        added = true;
        saveIgnoringError();
      }
    }
  }

  appendAudit(user, added ? kActionReasonAdd : kActionReasonAddFailed, reportDetails(id), req);
  return redirect(req, "/");
}

Response handleReasonDelete(Request& req) {
  const std::string user = currentUser(req);
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::int64_t rsid = parseInt64(formValue(req, "rsid"));

  bool removed = false;
  {
    std::lock_guard lock(dbMu);
    const auto report = findReport(id);
    if (report != db.Reports.Items.end()) {
      std::vector<Reason>& reasons = report->Reasons.Items;
      const auto reason = std::find_if(reasons.begin(), reasons.end(),
                                       [rsid](const Reason& r) { return r.ID == rsid; });
      if (reason != reasons.end()) {
        reasons.erase(reason);
        removed = true;
        saveIgnoringError();
      }
    }
  }

  appendAudit(user, removed ? kActionReasonDelete : kActionReasonDeleteFailed,
              reasonDetails(id, rsid), req);
  return redirect(req, "/");
}

Response handleDelete(Request& req) {
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::string user = currentUser(req);

  std::optional<std::string> removed;  // the name of the deleted report
  {
    std::lock_guard lock(dbMu);
    const auto report = findReport(id);
    if (report != db.Reports.Items.end()) {
      removed = std::move(report->Name);
      db.Reports.Items.erase(report);
      saveIgnoringError();
    }
  }

  if (removed) appendAudit(user, kActionDelete, idDetails(id, *removed), req);
  return redirect(req, "/");
}
