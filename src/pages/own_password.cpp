// The own-password page: every member replaces their password after proving the old one.
#include "pages/own_password.h"

#include "auth/blocking_admission.h"
#include "auth/login_limiter.h"
#include "pages/app.h"
#include "pages/html.h"
#include "pages/layout.h"
#include "pages/login.h"
#include "pages/not_saved.h"
#include "server/access.h"
#include "server/form.h"
#include "store/audit.h"
#include "store/audit_unchanged.h"
#include "store/users.h"
#include "text/time_format.h"

namespace {

constexpr std::string_view kDetailsWrongOld = "falsches altes Passwort";

}  // namespace

Response handleMe(App& app, Request& req) {
  const std::string user = currentUser(req);
  if (req.Method != "POST") return htmlPage(renderMePage(user, ""));

  const std::string ip = clientIP(req);
  // A session is no proof of the password: the old one is guessed no faster here than at the
  // login, and counts against the same account and address. The device cookie is sent to /login
  // only, so the client is never known here.
  const LoginAttempt attempt{ip, user, true, ""};
  LoginVerdict verdict = admitBlocking(app.Limiter, attempt, steadySeconds());
  if (!verdict.Check) {
    return unlessNotSaved(auditUnchanged(app.Store, app.Budgets.Members, user,
                                         kActionPWChangeFailed, kDetailsRefused, ip),
                          htmlPage(renderMePage(user, kMsgTooManyAttempts)));
  }

  const std::string oldPassword = formValue(req, "old");
  const std::string newPassword = formValue(req, "new");
  const Result<OwnPasswordChange> change =
      changeOwnPassword(app.Store, user, oldPassword, newPassword);
  const bool right = change.ok() && (change.value() == OwnPasswordChange::Changed ||
                                     change.value() == OwnPasswordChange::ChangedNotSaved);
  // An error proves no old password right.
  if (right) {
    verdict.Check->right(steadySeconds());
  } else {
    verdict.Check->wrong(steadySeconds());
  }
  if (!change.ok()) {
    // Nothing changed; the platform's text is for the log, not for the page.
    return unlessNotSaved(auditUnchanged(app.Store, app.Budgets.Members, user,
                                         kActionPWChangeFailed, change.error().text(), ip),
                          htmlPage(renderMePage(user, "")));
  }
  switch (change.value()) {
    case OwnPasswordChange::NoSuchUser: return statusOnly(401);  // deleted since the session check
    case OwnPasswordChange::Changed:
      return unlessNotSaved(appendAudit(app.Store, user, kActionPWChange, "", ip),
                            htmlPage(renderMePage(user, kMsgPasswordSaved)));
    case OwnPasswordChange::ChangedNotSaved: {
      // Its audit entry waits in memory beside it.
      (void)appendAudit(app.Store, user, kActionPWChange, "", ip);
      Response res = htmlPage(renderMePage(user, kMsgPasswordNotSaved));
      res.Status = 503;
      return res;
    }
    case OwnPasswordChange::WrongOld: break;
  }
  return unlessNotSaved(auditUnchanged(app.Store, app.Budgets.Members, user, kActionPWChangeFailed,
                                       kDetailsWrongOld, ip),
                        htmlPage(renderMePage(user, kMsgOldPasswordWrong)));
}

std::string renderMePage(std::string_view user, std::string_view msg) {
  SafeHTML body;
  body << "<div class=\"row between\"><a href=\"/\">⬅ Zurück</a><span>"_html << userLabel(user)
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
