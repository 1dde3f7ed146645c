#include "pages/login.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pages/app.h"
#include "pages/layout.h"
#include "server/access.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "store/audit.h"
#include "store/audit_budget.h"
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

// A login on its way from the limiter's verdict to its answer.
struct Attempt {
  App& Held;
  std::string Name;
  std::string Password;
  std::string IP;
  std::string Device;
  std::string Actor;  // the name as the audit log records it
  // The answers it may get, as redirects to the request.
  Response Refused;
  Response Failed;
  Response LoggedIn;
  Reply Answer;
};

// The entry of a login that proves no account, within the budget of such entries; answered res
// once it is saved, whatever the save: the login's only change is the entry.
void auditWithoutAccount(const std::shared_ptr<Attempt>& attempt, std::string_view details,
                         std::int64_t now, Response res) {
  App& app = attempt->Held;
  appendWithinBudget(app.Store, app.Budgets.Logins.admit(now),
                     {attempt->Actor, kActionLogin, details, attempt->IP},
                     {"", "fehlgeschlagene oder gesperrte Anmeldung",
                      "fehlgeschlagene oder gesperrte Anmeldungen"},
                     [attempt, res = std::move(res)](const Error&) { attempt->Answer.send(res); });
}

void checkLogin(const std::shared_ptr<Attempt>& attempt, LoginVerdict& verdict) {
  App& app = attempt->Held;
  if (!verdict.Check) {
    return auditWithoutAccount(attempt, kDetailsRefused, steadySeconds(), attempt->Refused);
  }
  const bool right = authenticate(app.Store, attempt->Name, attempt->Password);
  // Told before the entry's save, so that the attempts waiting behind it need not wait for that.
  const std::int64_t checked = steadySeconds();
  if (!right) {
    verdict.Check->wrong(checked);
    return auditWithoutAccount(attempt, kDetailsFailure, checked, attempt->Failed);
  }
  verdict.Check->right(checked);
  Response res = std::move(attempt->LoggedIn);
  setSession(app.Cookie, res, attempt->Name);
  setDevice(app.Cookie, res, attempt->Name, attempt->Device);
  // The answer stays whatever the save: the login's only change is the entry.
  (void)appendAudit(app.Store, attempt->Name, kActionLogin, kDetailsSuccess, attempt->IP);
  attempt->Answer.send(std::move(res));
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

void handleLogin(App& app, Request& req, Reply reply) {
  if (req.Method != "POST") {
    return reply.send(htmlPage(renderLoginPage(queryValue(req, "msg"), app.Setup)));
  }
  // Only the name is trimmed: a blank in a password is part of it.
  std::string name = trimSpace(formValue(req, "username"));
  std::string device = knownDevice(app.Cookie, req, name, nowUnix());
  const bool exists = getUser(app.Store, name).has_value();
  std::string actor = exists ? name : cutToBytes(name, kMaxUnknownNameBytes);
  auto attempt = std::make_shared<Attempt>(Attempt{
      app, std::move(name), formValue(req, "password"), clientIP(req), std::move(device),
      std::move(actor), redirect(req, kRefusedLocation),
      redirect(req, "/login?msg=Ungültige%20Anmeldedaten"), redirect(req, "/"), std::move(reply)});
  // Holds and budgets count in the steady clock's seconds: a change of the wall clock neither
  // lengthens nor ends them.
  whenAdmitted(app.Limiter, {attempt->IP, attempt->Name, exists, attempt->Device}, steadySeconds(),
               attempt->Answer, [attempt](LoginVerdict& verdict) { checkLogin(attempt, verdict); });
}

void handleLogout(App& app, Request& req, Reply reply) {
  const std::optional<Session> session = getSession(app.Cookie, req);
  Response res = redirect(req, "/login?msg=Abgemeldet");
  clearSession(app.Cookie, res);
  // A logout changes nothing but the browser's cookie (the session stays valid until it
  // expires), so anyone can repeat it at will: its entry keeps to a budget, and it is answered,
  // whatever the save, once that is saved.
  const std::string ip = clientIP(req);
  Store::Saved answer = [reply = std::make_shared<Reply>(std::move(reply)),
                         res = std::move(res)](const Error&) { reply->send(res); };
  if (session) {
    auditUnchanged(app.Store, app.Budgets.Members, session->Username, kActionLogout, "", ip,
                   std::move(answer));
  } else {
    auditAnonymousLogout(app.Store, app.Budgets.AnonymousLogouts, ip, std::move(answer));
  }
}

void whenAdmitted(LoginLimiter& limiter, const LoginAttempt& attempt, std::int64_t now,
                  const Reply& reply, const std::function<void(LoginVerdict&)>& then) {
  std::optional<LoginVerdict> verdict =
      limiter.admit(attempt, now, [&reply, then](LoginVerdict later) {
        // Shared, since a step is copied and a verdict is not.
        auto kept = std::make_shared<LoginVerdict>(std::move(later));
        reply.resume([kept, then] { then(*kept); });
      });
  if (verdict) then(*verdict);
}
