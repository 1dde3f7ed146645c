// The only way in: the login form, its check, and logout.
#include "pages/login.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "auth/blocking_admission.h"
#include "auth/login_limiter.h"
#include "pages/app.h"
#include "pages/layout.h"
#include "server/access.h"
#include "server/device_cookie.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "store/audit.h"
#include "store/audit_budget.h"
#include "store/audit_unchanged.h"
#include "store/users.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

constexpr std::string_view kDetailsSuccess = "Erfolg";
constexpr std::string_view kDetailsFailure = "Fehlgeschlagen";
// An attempted name that no account has is anyone's text: the log keeps only its start, so that
// failed logins cannot grow the data file (and every later save) without bound.
constexpr std::size_t kMaxUnknownNameBytes = 64;
// kMsgTooManyAttempts as the login page's query value.
constexpr std::string_view kRefusedLocation =
    "/login?msg=Zu%20viele%20Anmeldeversuche%20%E2%80%93%20bitte%20sp%C3%A4ter%20erneut";

// The entry of a login that proves no account, within the budget of such entries.
void auditWithoutAccount(App& app, std::string_view actor, std::string_view details,
                         std::string_view ip, std::int64_t now) {
  // Login answers stay as they are whatever the save: their change is only the entry.
  (void)appendWithinBudget(app.Store, app.Budgets.Logins.admit(now),
                           {actor, kActionLogin, details, ip},
                           {"", "fehlgeschlagene oder gesperrte Anmeldung",
                            "fehlgeschlagene oder gesperrte Anmeldungen"});
}

std::string renderLoginPage(std::string_view msg, const SetupInfo& setup) {
  SafeHTML body;
  body << "<div class=\"login\">\n<h1>Anmeldung</h1>\n<div class=\"links\">"_html
       << badgeLink("/public", "🌐 View public Entries")
       << "</div>\n"
          "<form method=\"POST\" action=\"/login\">\n"
          "<label for=\"username\">Nutzername</label>\n"
          "<input type=\"text\" id=\"username\" name=\"username\" autocomplete=\"username\" "
          "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" required>\n"
          "<label for=\"password\">Passwort</label>\n"
          "<input type=\"password\" id=\"password\" name=\"password\" "
          "autocomplete=\"current-password\" required>\n"
          "<button type=\"submit\">Einloggen</button>\n"
          "</form>\n"_html;
  if (!msg.empty()) body << "<div class=\"msg\">"_html << msg << "</div>\n"_html;
  if (setup.Created) {
    body << "<div class=\"setup\">Erstbenutzer: <b>"_html << setup.Username
         << "</b> (bitte nach dem Login ändern)</div>\n"_html;
  }
  body << "</div>\n"_html;
  return renderDocument("Login · Pellomar", Shell::LoginCard, body);
}

}  // namespace

Response handleLogin(App& app, Request& req) {
  if (req.Method != "POST") return htmlPage(renderLoginPage(queryValue(req, "msg"), app.Setup));
  // Only the name is trimmed: a blank in a password is part of it.
  const std::string name = trimSpace(formValue(req, "username"));
  const std::string password = formValue(req, "password");
  const std::string ip = clientIP(req);
  const std::string device = knownDevice(app.Cookie, req, name, nowUnix());
  const bool exists = getUser(app.Store, name).has_value();
  const LoginAttempt attempt{ip, name, exists, device};
  const std::string actor = exists ? name : cutToBytes(name, kMaxUnknownNameBytes);
  // Holds and budgets count in the steady clock's seconds: a change of the wall clock neither
  // lengthens nor ends them.
  LoginVerdict verdict = admitBlocking(app.Limiter, attempt, steadySeconds());
  if (!verdict.Check) {
    auditWithoutAccount(app, actor, kDetailsRefused, ip, steadySeconds());
    return redirect(req, kRefusedLocation);
  }
  const bool right = authenticate(app.Store, name, password);
  // Told before the entry's save, so that the attempts waiting behind it need not wait for that.
  const std::int64_t checked = steadySeconds();
  if (!right) {
    verdict.Check->wrong(checked);
    auditWithoutAccount(app, actor, kDetailsFailure, ip, checked);
    return redirect(req, "/login?msg=Ungültige%20Anmeldedaten");
  }
  verdict.Check->right(checked);
  Response res = redirect(req, "/");
  setSession(app.Cookie, res, name);
  setDevice(app.Cookie, res, name, device);
  // Login and logout keep their answers whatever the save: their change is only the entry.
  (void)appendAudit(app.Store, name, kActionLogin, kDetailsSuccess, ip);
  return res;
}

Response handleLogout(App& app, Request& req) {
  const std::optional<Session> session = getSession(app.Cookie, req);
  Response res = redirect(req, "/login?msg=Abgemeldet");
  clearSession(app.Cookie, res);
  // A logout changes nothing but the browser's cookie (the session stays valid until it
  // expires), so anyone can repeat it at will: its entry keeps to a budget. Its answer stays as
  // it is whatever the save.
  const std::string ip = clientIP(req);
  if (session) {
    (void)auditUnchanged(app.Store, app.Budgets.Members, session->Username, kActionLogout, "", ip);
  } else {
    (void)auditAnonymousLogout(app.Store, app.Budgets.AnonymousLogouts, ip);
  }
  return res;
}
