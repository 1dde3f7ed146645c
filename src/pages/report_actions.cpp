#include "pages/report_actions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "pages/app.h"
#include "pages/health.h"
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

void handleReport(App& app, Request& req, Reply reply) {
  const std::string name = trimSpace(formValue(req, "name"));
  const std::string reason = trimSpace(formValue(req, "reason"));
  // The reason is optional, but one that cannot be stored refuses the report as a whole.
  if (!storable(name) || hasControlCharacter(reason))
    return reply.send(redirect(req, "/?msg=leer"));
  addReport(app.Store, app.Budgets.Members, {currentUser(req), clientIP(req)}, name, reason,
            [reply = std::make_shared<Reply>(std::move(reply)), added = redirect(req, "/"),
             exists = redirect(req, "/?msg=exists")](const Result<ReportOutcome>& done) {
              const bool duplicate = done.ok() && done.value() == ReportOutcome::Duplicate;
              reply->send(unlessNotSaved(done, duplicate ? exists : added));
            });
}

void handleConfirm(App& app, Request& req, Reply reply) {
  confirmReport(app.Store, app.Budgets.Members, {currentUser(req), clientIP(req)},
                parseInt64(formValue(req, "id")),
                replyUnlessNotSaved<Result<ConfirmOutcome>>(std::move(reply), redirect(req, "/")));
}

void handleReasonAdd(App& app, Request& req, Reply reply) {
  const std::string text = trimSpace(formValue(req, "text"));
  if (!storable(text)) return reply.send(redirect(req, "/?msg=reason_empty"));
  addReason(app.Store, app.Budgets.Members, {currentUser(req), clientIP(req)},
            parseInt64(formValue(req, "id")), text,
            replyUnlessNotSaved<Result<bool>>(std::move(reply), redirect(req, "/")));
}

void handleReasonDelete(App& app, Request& req, Reply reply) {
  const std::int64_t id = parseInt64(formValue(req, "id"));
  const std::int64_t rsid = parseInt64(formValue(req, "rsid"));
  deleteReason(app.Store, app.Budgets.Members, {currentUser(req), clientIP(req)}, id, rsid,
               replyUnlessNotSaved<Result<bool>>(std::move(reply), redirect(req, "/")));
}

Response handleDelete(App& app, Request& req) {
  return unlessNotSaved(
      deleteReport(app.Store, {currentUser(req), clientIP(req)}, parseInt64(formValue(req, "id"))),
      redirect(req, "/"));
}
