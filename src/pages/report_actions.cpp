#include "pages/report_actions.h"

#include <cstdint>
#include <string>

#include "pages/app.h"
#include "pages/not_saved.h"
#include "server/access.h"
#include "server/form.h"
#include "store/reports.h"
#include "text/decimal.h"
#include "text/unicode.h"

namespace {

// A text that can be stored as a name or reason: not empty once trimmed, and no control
// character, which would show as nothing, break the line or reorder what follows it on a page.
bool storable(std::string_view text) { return !text.empty() && !hasControlCharacter(text); }

}  // namespace

Response handleReport(App& app, Request& req) {
  const std::string name = trimSpace(formValue(req, "name"));
  const std::string reason = trimSpace(formValue(req, "reason"));
  // The reason is optional, but one that cannot be stored refuses the report as a whole.
  if (!storable(name) || hasControlCharacter(reason)) return redirect(req, "/?msg=leer");
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  const Result<ReportOutcome> done =
      addReport(app.Store, app.Budgets.Members, {user, ip}, name, reason);
  const bool duplicate = done.ok() && done.value() == ReportOutcome::Duplicate;
  return unlessNotSaved(done, redirect(req, duplicate ? "/?msg=exists" : "/"));
}

Response handleConfirm(App& app, Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(
      confirmReport(app.Store, app.Budgets.Members, {user, ip}, parseInt64(formValue(req, "id"))),
      redirect(req, "/"));
}

Response handleReasonAdd(App& app, Request& req) {
  const std::string text = trimSpace(formValue(req, "text"));
  if (!storable(text)) return redirect(req, "/?msg=reason_empty");
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(
      addReason(app.Store, app.Budgets.Members, {user, ip}, parseInt64(formValue(req, "id")), text),
      redirect(req, "/"));
}

Response handleReasonDelete(App& app, Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::int64_t rsid = parseInt64(formValue(req, "rsid"));
  return unlessNotSaved(deleteReason(app.Store, app.Budgets.Members, {user, ip}, id, rsid),
                        redirect(req, "/"));
}

Response handleDelete(App& app, Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(deleteReport(app.Store, {user, ip}, parseInt64(formValue(req, "id"))),
                        redirect(req, "/"));
}
