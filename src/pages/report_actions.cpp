#include "pages/report_actions.h"

#include <cstdint>
#include <string>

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

Response handleReport(Request& req) {
  const std::string name = trimSpace(formValue(req, "name"));
  const std::string reason = trimSpace(formValue(req, "reason"));
  // The reason is optional, but one that cannot be stored refuses the report as a whole.
  if (!storable(name) || hasControlCharacter(reason)) return redirect(req, "/?msg=leer");
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  const Result<ReportOutcome> done = addReport({user, ip}, name, reason);
  const bool duplicate = done.ok() && done.value() == ReportOutcome::Duplicate;
  return unlessNotSaved(done, redirect(req, duplicate ? "/?msg=exists" : "/"));
}

Response handleConfirm(Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(confirmReport({user, ip}, parseInt64(formValue(req, "id"))),
                        redirect(req, "/"));
}

Response handleReasonAdd(Request& req) {
  const std::string text = trimSpace(formValue(req, "text"));
  if (!storable(text)) return redirect(req, "/?msg=reason_empty");
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(addReason({user, ip}, parseInt64(formValue(req, "id")), text),
                        redirect(req, "/"));
}

Response handleReasonDelete(Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::int64_t rsid = parseInt64(formValue(req, "rsid"));
  return unlessNotSaved(deleteReason({user, ip}, id, rsid), redirect(req, "/"));
}

Response handleDelete(Request& req) {
  const std::string user = currentUser(req);
  const std::string ip = clientIP(req);
  return unlessNotSaved(deleteReport({user, ip}, parseInt64(formValue(req, "id"))),
                        redirect(req, "/"));
}
