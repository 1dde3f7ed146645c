#include "store/reports.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "log.h"
#include "store/audit.h"
#include "store/store.h"
#include "text/time_format.h"

namespace {

// The next ID from counter (a copy of NextID or NextRID), which then grows by one; nullopt and a
// log line naming what when the range is used up. The last value of the range is never handed
// out: a counter that reaches it stays there. A negative counter hands out nothing.
std::optional<std::int64_t> takeID(std::int64_t& counter, std::string_view what) {
  if (counter < 0 || counter == std::numeric_limits<std::int64_t>::max()) {
    logLine(std::string(what) + " erschöpft: nichts angelegt");
    return std::nullopt;
  }
  return counter++;
}

constexpr std::string_view kReportIDs = "Report-IDs (next_id)";
constexpr std::string_view kReasonIDs = "Begründungs-IDs (next_rid)";

// Adding is refused once a report holds more than 50, so 51 is the most it can reach.
constexpr std::size_t kMaxReasons = 51;

// "ID <id> · <text>"
std::string idDetails(std::int64_t id, std::string_view text) {
  return "ID " + std::to_string(id) + " · " + std::string(text);
}

std::string reportDetails(std::int64_t id) { return "Report " + std::to_string(id); }

// For report 7 and reason 12 this gives "Report 7, Reason 12"; both numbers are the caller's, so
// the text can also name a reason that was not found.
std::string reasonDetails(std::int64_t id, std::int64_t rsid) {
  return reportDetails(id) + ", Reason " + std::to_string(rsid);
}

// Writes through the draft, so calling this alone is enough to have the change published and
// saved.
void audit(Draft& draft, const Actor& actor, std::string_view action, std::string_view details) {
  addAudit(draft.write(), auditEntry(actor.User, action, details, actor.IP));
}

// The outcome of a request that changed nothing, audited after its step and within the
// member's budget, so that a refused entry costs no save and an admitted one a paced one.
template <class Outcome>
void unchanged(Store& store, MemberBudgets& budgets, const Actor& actor, std::string_view action,
               std::string_view details, Outcome outcome, Then<Outcome> then) {
  auditUnchanged(store, budgets, actor.User, action, details, actor.IP,
                 [outcome, then = std::move(then)](Error saved) {
                   then(saved.ok() ? Result<Outcome>(outcome) : Result<Outcome>(std::move(saved)));
                 });
}

}  // namespace

void addReport(Store& store, MemberBudgets& budgets, const Actor& actor, std::string_view name,
               std::string_view reason, Then<ReportOutcome> then) {
  ReportNames& names = store.reportNames();
  // Check and insert in one step, so two reports of one name cannot both get in.
  Result<ReportOutcome> done = store.apply([&](Draft& draft) {
    if (names.contains(draft.read().Reports, name)) return ReportOutcome::Duplicate;
    // Taken on copies first, so that a refusal writes nothing.
    std::int64_t nextID = draft.read().NextID;
    std::int64_t nextRID = draft.read().NextRID;
    const std::optional<std::int64_t> id = takeID(nextID, kReportIDs);
    const std::optional<std::int64_t> rid =
        !id || reason.empty() ? std::nullopt : takeID(nextRID, kReasonIDs);
    if (!id || (!reason.empty() && !rid)) return ReportOutcome::NoFreeID;
    DB& d = draft.write();
    d.NextID = nextID;
    d.NextRID = nextRID;
    const std::int64_t now = nowUnix();
    Report report;
    report.ID = *id;
    report.Name = std::string(name);
    report.Status = std::string(kStatusReported);
    report.ReportedBy = std::string(actor.User);
    report.CreatedAt = now;
    if (rid) report.Reasons.pushBack({*rid, std::string(reason), std::string(actor.User), now});
    d.Reports.pushFront(std::move(report));
    audit(draft, actor, kActionReport, idDetails(*id, name));
    return ReportOutcome::Added;
  });
  if (!done.ok() || done.value() == ReportOutcome::Added) return then(std::move(done));
  const std::string_view why =
      done.value() == ReportOutcome::Duplicate ? "Duplikat: " : "Keine freie ID: ";
  unchanged(store, budgets, actor, kActionReportSkip, std::string(why) + std::string(name),
            done.value(), std::move(then));
}

void confirmReport(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
                   Then<ConfirmOutcome> then) {
  Result<ConfirmOutcome> done = store.apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = indexOf(reports, id, &Report::ID);
    if (i == reports.size()) return ConfirmOutcome::Unchanged;
    // Before the status check, so a reporter is told no also on a report already confirmed.
    if (reports[i].ReportedBy == actor.User) return ConfirmOutcome::OwnEntry;
    if (reports[i].Status == kStatusConfirmed) return ConfirmOutcome::Unchanged;
    const std::string name = reports[i].Name;
    draft.write().Reports.update(i, [&actor](Report& changed) {
      changed.Status = std::string(kStatusConfirmed);
      changed.ConfirmedBy = std::string(actor.User);
      changed.ConfirmedAt = nowUnix();
    });
    audit(draft, actor, kActionConfirm, idDetails(id, name));
    return ConfirmOutcome::Confirmed;
  });
  if (!done.ok() || done.value() != ConfirmOutcome::OwnEntry) return then(std::move(done));
  unchanged(store, budgets, actor, kActionConfirmDenied, idDetails(id, "eigener Eintrag"),
            done.value(), std::move(then));
}

void addReason(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
               std::string_view text, Then<bool> then) {
  Result<bool> added = store.apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = indexOf(reports, id, &Report::ID);
    if (i == reports.size() || reports[i].Reasons.size() >= kMaxReasons) return false;
    std::int64_t nextRID = draft.read().NextRID;  // a refusal writes nothing
    const std::optional<std::int64_t> rid = takeID(nextRID, kReasonIDs);
    if (!rid) return false;
    DB& d = draft.write();
    d.NextRID = nextRID;
    d.Reports.update(i, [&](Report& report) {
      report.Reasons.pushBack({*rid, std::string(text), std::string(actor.User), nowUnix()});
    });
    audit(draft, actor, kActionReasonAdd, reportDetails(id));
    return true;
  });
  if (!added.ok() || added.value()) return then(std::move(added));
  unchanged(store, budgets, actor, kActionReasonAddFailed, reportDetails(id), false,
            std::move(then));
}

void deleteReason(Store& store, MemberBudgets& budgets, const Actor& actor, std::int64_t id,
                  std::int64_t rsid, Then<bool> then) {
  Result<bool> removed = store.apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = indexOf(reports, id, &Report::ID);
    if (i == reports.size()) return false;
    const List<Reason>& reasons = reports[i].Reasons;
    const std::size_t at = indexOf(reasons, rsid, &Reason::ID);
    if (at == reasons.size()) return false;
    draft.write().Reports.update(i, [at](Report& report) { report.Reasons.erase(at); });
    audit(draft, actor, kActionReasonDelete, reasonDetails(id, rsid));
    return true;
  });
  if (!removed.ok() || removed.value()) return then(std::move(removed));
  unchanged(store, budgets, actor, kActionReasonDeleteFailed, reasonDetails(id, rsid), false,
            std::move(then));
}

Result<bool> deleteReport(Store& store, const Actor& actor, std::int64_t id) {
  return store.apply([&](Draft& draft) {
    const List<Report>& reports = draft.read().Reports;
    const std::size_t i = indexOf(reports, id, &Report::ID);
    if (i == reports.size()) return false;
    const std::string name = reports[i].Name;
    draft.write().Reports.erase(i);
    audit(draft, actor, kActionDelete, idDetails(id, name));
    return true;
  });
}
