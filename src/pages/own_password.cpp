#include "pages/own_password.h"

#include <memory>
#include <string>
#include <utility>

#include "auth/login_limiter.h"
#include "pages/app.h"
#include "pages/health.h"
#include "pages/html.h"
#include "pages/layout.h"
#include "pages/login.h"
#include "server/access.h"
#include "server/form.h"
#include "store/audit.h"
#include "store/audit_budget.h"
#include "store/users.h"
#include "text/time_format.h"

namespace {

// Written to the audit log only; the page shows kMsgOldPasswordWrong instead.
constexpr std::string_view kDetailsWrongOld = "falsches altes Passwort";

// A change of one's own password on its way from the limiter's verdict to its answer.
struct PasswordChange {
  App& Held;
  std::string User;
  std::string IP;
  std::string Old;
  std::string New;
  Reply Answer;
};

// The entry of an attempt that changed nothing, within the member's budget; answered page once
// it is saved.
void answerUnchanged(const std::shared_ptr<PasswordChange>& change, std::string_view details,
                     std::string_view msg) {
  App& app = change->Held;
  auditUnchanged(app.Store, app.Budgets.Members, change->User, kActionPWChangeFailed, details,
                 change->IP,
                 [change, page = htmlPage(renderMePage(change->User, msg))](const Error& saved) {
                   change->Answer.send(unlessNotSaved(saved, page));
                 });
}

void changePassword(const std::shared_ptr<PasswordChange>& attempt, LoginVerdict& verdict) {
  if (!verdict.Check) return answerUnchanged(attempt, kDetailsRefused, kMsgTooManyAttempts);
  App& app = attempt->Held;
  const std::string& user = attempt->User;
  const Result<OwnPasswordChange> change =
      changeOwnPassword(app.Store, user, attempt->Old, attempt->New);
  const bool right = change.ok() && (change.value() == OwnPasswordChange::Changed ||
                                     change.value() == OwnPasswordChange::ChangedNotSaved);
  // An error proves no old password right.
  if (right) {
    verdict.Check->right(steadySeconds());
  } else {
    verdict.Check->wrong(steadySeconds());
  }
  // Nothing changed; the platform's text is for the log, not for the page.
  if (!change.ok()) return answerUnchanged(attempt, change.error().text(), "");
  switch (change.value()) {
    case OwnPasswordChange::NoSuchUser:
      return attempt->Answer.send(statusOnly(401));  // deleted since the session check
    case OwnPasswordChange::Changed:
      return attempt->Answer.send(
          unlessNotSaved(appendAudit(app.Store, user, kActionPWChange, "", attempt->IP),
                         htmlPage(renderMePage(user, kMsgPasswordSaved))));
    case OwnPasswordChange::ChangedNotSaved: {
      // Its audit entry waits in memory beside it.
      (void)appendAudit(app.Store, user, kActionPWChange, "", attempt->IP);
      Response res = htmlPage(renderMePage(user, kMsgPasswordNotSaved));
      res.Status = 503;
      return attempt->Answer.send(std::move(res));
    }
    case OwnPasswordChange::WrongOld: break;
  }
  answerUnchanged(attempt, kDetailsWrongOld, kMsgOldPasswordWrong);
}

}  // namespace

void handleMe(App& app, Request& req, Reply reply) {
  std::string user = currentUser(req);
  if (req.Method != "POST") return reply.send(htmlPage(renderMePage(user, "")));
  auto attempt = std::make_shared<PasswordChange>(
      PasswordChange{app, std::move(user), clientIP(req), formValue(req, "old"),
                     formValue(req, "new"), std::move(reply)});
  // A session is no proof of the password: the old one is guessed no faster here than at the
  // login, and counts against the same account and address. The device cookie is sent to /login
  // only, so the client is never known here.
  whenAdmitted(app.Limiter, {attempt->IP, attempt->User, true, ""}, steadySeconds(),
               attempt->Answer,
               [attempt](LoginVerdict& verdict) { changePassword(attempt, verdict); });
}

std::string renderMePage(std::string_view user, std::string_view msg) {
  SafeHTML body;
  body << "<div class=\"row between\"><a href=\"/\">⬅ Zurück</a><span>👤 "_html << isolated(user)
       << "</span></div>\n<h1 class=\"h2 me-title\">Passwort ändern</h1>\n"
          "<form class=\"me-form\" method=\"POST\" action=\"/me\">"
          "<input type=\"password\" name=\"old\" placeholder=\"Altes Passwort\" "
          "aria-label=\"Altes Passwort\" autocomplete=\"current-password\" required>"
          "<input type=\"password\" name=\"new\" placeholder=\"Neues Passwort\" "
          "aria-label=\"Neues Passwort\" autocomplete=\"new-password\" required>"
          "<button type=\"submit\">Speichern</button></form>\n"_html;
  if (!msg.empty()) body << "<div class=\"me-msg\">"_html << msg << "</div>\n"_html;
  return renderDocument("Passwort ändern · Meldesystem", Shell::MeCard, body);
}
