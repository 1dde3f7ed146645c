/*
 * Each operation on the reports runs as one function passed to the store's apply, so its lookup,
 * checks, change and audit entry happen under one lock and go out in one save. Lookups go through
 * draft.read(), which leaves the draft unmarked; the first draft.write() marks it for publishing
 * and saving. The audit helper writes too, so a refusal that is audited costs a save like a
 * change, while a path that returns before both leaves the store as it was. An index found at the
 * top stays valid until the change, since no other caller can alter the list meanwhile.
 */
#include "store/reports.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "store/audit.h"
#include "store/ids.h"
#include "store/report_names.h"
#include "store/store.h"
#include "text/time_format.h"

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

// For report 7 and reason 12 this gives "Report 7, Reason 12"; both numbers are the caller's, so
// the text can also name a reason that was not found.
std::string reasonDetails(std::int64_t id, std::int64_t rsid) {
  return reportDetails(id) + ", Reason " + std::to_string(rsid);
}

// The index of the first report with that ID, or reports.size().
std::size_t findReport(const List<Report>& reports, std::int64_t id) {
  return static_cast<std::size_t>(std::ranges::find(reports, id, &Report::ID) - reports.begin());
}

// Writes through the draft, so calling this alone is enough to have the change published and
// saved.
void audit(Draft& draft, const Actor& actor, std::string_view action, std::string_view details) {
  addAudit(draft.write(), auditEntry(actor.User, action, details, actor.IP));
}

}  // namespace

Result<ReportOutcome> addReport(const Actor& actor, std::string_view name,
                                std::string_view reason) {
  // Check and insert in one step, so two reports of one name cannot both get in.
  return programStore().apply([&](Draft& draft) {
    // Comes before any ID is taken, so a duplicate uses up none.
    if (hasReportNamed(draft.read().Reports, name)) {
      audit(draft, actor, kActionReportSkip, "Duplikat: " + std::string(name));
      return ReportOutcome::Duplicate;
    }
    DB& d = draft.write();
    const std::optional<std::int64_t> id = takeReportID(d);
    // No value here has three causes: no report ID, an empty reason, or no reason ID left. The
    // test below lets only the empty reason through, and then only with a report ID in hand.
    const std::optional<std::int64_t> rid = !id || reason.empty() ? std::nullopt : takeReasonID(d);
    if (!id || (!reason.empty() && !rid)) {
      audit(draft, actor, kActionReportSkip, "Keine freie ID: " + std::string(name));
      return ReportOutcome::NoFreeID;
    }
    // Read once, so the report and its first reason carry the same time.
    const std::int64_t now = nowUnix();
    Report report;
    report.ID = *id;
    report.Name = std::string(name);
    report.Status = std::string(kStatusReported);
    report.ReportedBy = std::string(actor.User);
    report.CreatedAt = now;
    if (rid) report.Reasons.pushBack({*rid, std::string(reason), std::string(actor.User), now});
    d.Reports.pushFront(std::move(report));
    // The report has been moved from by now, so the entry is built from the ID and the parameter.
    audit(draft, actor, kActionReport, idDetails(*id, name));
    return ReportOutcome::Added;
  });
}

Result<ConfirmOutcome> confirmReport(const Actor& actor, std::int64_t id) {
  return programStore().apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = findReport(reports, id);
    if (i == reports.size()) return ConfirmOutcome::Unchanged;
    // Before the status check, so a reporter is told no also on a report already confirmed.
    if (reports[i].ReportedBy == actor.User) {
      audit(draft, actor, kActionConfirmDenied, idDetails(id, "eigener Eintrag"));
      return ConfirmOutcome::OwnEntry;
    }
    // Nothing has been written on this path, so it ends without a save.
    if (reports[i].Status == kStatusConfirmed) return ConfirmOutcome::Unchanged;
    // A copy of its own, so the audit text needs no reference into the list after the update.
    const std::string name = reports[i].Name;
    draft.write().Reports.update(i, [&actor](Report& changed) {
      changed.Status = std::string(kStatusConfirmed);
      changed.ConfirmedBy = std::string(actor.User);
      changed.ConfirmedAt = nowUnix();
    });
    audit(draft, actor, kActionConfirm, idDetails(id, name));
    return ConfirmOutcome::Confirmed;
  });
}

Result<bool> addReason(const Actor& actor, std::int64_t id, std::string_view text) {
  return programStore().apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = findReport(reports, id);
    bool added = false;
    // With 50 reasons one more is accepted and makes 51; with 51 it is refused. The index test
    // must stand first, because i equals size() when nothing was found and is then no element.
    if (i != reports.size() && reports[i].Reasons.size() < kMaxReasons) {
      DB& d = draft.write();
      if (const std::optional<std::int64_t> rid = takeReasonID(d)) {
        d.Reports.update(i, [&](Report& report) {
          report.Reasons.pushBack({*rid, std::string(text), std::string(actor.User), nowUnix()});
        });
        added = true;
      }
    }
    // Reached on each path, with added still false when the report is missing, full or no ID was
    // left. So a refused call is saved as well, for its audit entry.
    audit(draft, actor, added ? kActionReasonAdd : kActionReasonAddFailed, reportDetails(id));
    return added;
  });
}

Result<bool> deleteReason(const Actor& actor, std::int64_t id, std::int64_t rsid) {
  return programStore().apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = findReport(reports, id);
    bool removed = false;
    if (i != reports.size()) {
      const List<Reason>& reasons = reports[i].Reasons;
      // Searches this report's reasons alone: an rsid that belongs to another report counts as not
      // found.
      const auto reason = std::ranges::find(reasons, rsid, &Reason::ID);
      if (reason != reasons.end()) {
        // The iterator belongs to the list as read; a position can be applied to the Report that
        // update hands to the function.
        const auto at = static_cast<std::size_t>(reason - reasons.begin());
        draft.write().Reports.update(i, [at](Report& report) { report.Reasons.erase(at); });
        removed = true;
      }
    }
    audit(draft, actor, removed ? kActionReasonDelete : kActionReasonDeleteFailed,
          reasonDetails(id, rsid));
    return removed;
  });
}

Result<bool> deleteReport(const Actor& actor, std::int64_t id) {
  return programStore().apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = findReport(reports, id);
    // Unlike deleteReason, a miss here leaves no audit entry and needs no save.
    if (i == reports.size()) return false;
    // Copied before the erase, which takes the record away while the audit entry still needs its
    // name.
    const std::string name = reports[i].Name;
    draft.write().Reports.erase(i);
    audit(draft, actor, kActionDelete, idDetails(id, name));
    return true;
  });
}
