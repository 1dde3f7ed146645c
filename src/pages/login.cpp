// The only way in: the login form, its check, and logout.
#include "pages/login.h"

#include <cstddef>

#include "pages/layout.h"
#include "server/access.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "store/audit.h"
#include "store/users.h"
#include "text/unicode.h"

SetupInfo setupInfo;

namespace {

constexpr std::string_view kDetailsSuccess = "Erfolg";
constexpr std::string_view kDetailsFailure = "Fehlgeschlagen";
// An attempted name that no account has is anyone's text: the log keeps only its start, so that
// failed logins cannot grow the data file (and every later save) without bound.
constexpr std::size_t kMaxUnknownNameBytes = 64;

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

Response handleLogin(Request& req) {
  if (req.Method != "POST") return htmlPage(renderLoginPage(queryValue(req, "msg"), setupInfo));
  // Only the name is trimmed: a blank in a password is part of it.
  const std::string name = trimSpace(formValue(req, "username"));
  const std::string password = formValue(req, "password");
  if (!authenticate(name, password)) {
    const std::string actor = getUser(name) ? name : cutToBytes(name, kMaxUnknownNameBytes);
    // Login and logout keep their answers whatever the save: their change is only the entry.
    (void)appendAudit(actor, kActionLogin, kDetailsFailure, clientIP(req));
    return redirect(req, "/login?msg=Ungültige%20Anmeldedaten");
  }
  Response res = redirect(req, "/");
  setSession(res, name);
  (void)appendAudit(name, kActionLogin, kDetailsSuccess, clientIP(req));
  return res;
}

Response handleLogout(Request& req) {
  const std::string user = getSession(req).value_or(Session{}).Username;
  Response res = redirect(req, "/login?msg=Abgemeldet");
  clearSession(res);
  (void)appendAudit(user, kActionLogout, "", clientIP(req));
  return res;
}
