#include "pages/user_admin.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <system_error>

#include "mutex.h"
#include "pages/app.h"
#include "pages/audit_page.h"
#include "pages/health.h"
#include "pages/html.h"
#include "pages/layout.h"
#include "server/access.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "store/audit.h"
#include "store/store.h"
#include "store/users.h"
#include "text/time_format.h"
#include "text/unicode.h"
#include "write_all.h"

namespace {

constexpr std::string_view kUsersPath = "/users";

// Writes text and a line break to standard output at once, unbuffered, because that line is how
// the admin receives a reset password. One lock keeps concurrent lines whole. A reader that went
// away must not end the server.
Error printLine(std::string_view text) {
  static Mutex stdoutMu;
  const std::string_view line[] = {text, "\n"};
  MutexLock lock(stdoutMu);
  const int failure = writeAll(STDOUT_FILENO, line);
  if (failure != 0) return Error::fail(std::generic_category().message(failure));
  return {};
}

// Audits an action's outcome, done with name or failed with failure, and answers with the list,
// or with the page that says the change is not saved.
Response auditOutcome(App& app, const Request& req, const Error& err, std::string_view done,
                      std::string_view failed, std::string_view name, std::string_view failure) {
  const Error saved = appendAudit(app.Store, currentUser(req), err.ok() ? done : failed,
                                  err.ok() ? name : failure, clientIP(req));
  return unlessNotSaved(saved, redirect(req, kUsersPath));
}

// The same for an action on the account name, whose failure names it before the error.
Response auditOnName(App& app, const Request& req, const Error& err, std::string_view done,
                     std::string_view failed, std::string_view name) {
  return auditOutcome(app, req, err, done, failed, name,
                      err.ok() ? "" : accountFailureDetails(name, err.text()));
}

}  // namespace

Response handleUsers(App& app, Request& req) {
  // The snapshot is an immutable copy, so the rows are built and rendered without a lock.
  const std::shared_ptr<const DB> state = app.Store.snapshot();
  std::vector<UserRow> rows;
  for (const User& user : state->Users) {
    rows.push_back({user.Username, user.IsAdmin, formatShort(user.CreatedAt)});
  }
  // Only a GET takes the notes: the body of a HEAD is never seen.
  std::vector<ResetNote> notes;
  if (req.Method == "GET") {
    notes = app.ResetNotes.take(cookieValue(req, app.Cookie.Name).value_or(""),
                                ResetNotes::Clock::now());
  }
  return htmlPage(renderUsersPage(currentUser(req), rows, notes));
}

Response handleUserCreate(App& app, Request& req) {
  const std::string name = trimSpace(formValue(req, "username"));
  const std::string password = formValue(req, "password");
  const bool admin = formValue(req, "is_admin") == "1";
  const Error err = createUser(app.Store, name, password, admin);
  return auditOutcome(app, req, err, kActionUserCreate, kActionUserCreateFailed, name, err.text());
}

Response handleUserResetPW(App& app, Request& req) {
  const std::string name = formValue(req, "username");
  // Printed before the store changes, also for a name no user has. A password that could not be
  // handed out would lock the user out, so then the old one stays.
  const Result<std::string> password = resetPassword(app.Store, name, printLine);
  if (password.ok()) {
    app.ResetNotes.put(cookieValue(req, app.Cookie.Name).value_or(""), {name, password.value()},
                       ResetNotes::Clock::now());
  }
  const Error err = password.ok() ? Error() : password.error();
  return auditOnName(app, req, err, kActionUserResetPW, kActionUserResetPWFailed, name);
}

Response handleUserToggleAdmin(App& app, Request& req) {
  const std::string name = formValue(req, "username");
  const std::optional<User> user = getUser(app.Store, name);
  if (!user) return redirect(req, kUsersPath);
  return auditOnName(app, req, setAdmin(app.Store, name, !user->IsAdmin), kActionUserToggleAdmin,
                     kActionUserToggleAdminFailed, name);
}

Response handleUserDelete(App& app, Request& req) {
  const std::string name = formValue(req, "username");
  return auditOnName(app, req, deleteUser(app.Store, name, currentUser(req)), kActionUserDelete,
                     kActionUserDeleteFailed, name);
}

std::string renderUsersPage(std::string_view user, const std::vector<UserRow>& rows,
                            const std::vector<ResetNote>& notes) {
  // The name is isolated, so that a right-to-left one cannot reorder the password after it.
  SafeHTML shownPasswords;
  for (const ResetNote& note : notes) {
    shownPasswords << "<p class=\"notice\">Neues Passwort für <bdi>"_html << note.Username
                   << "</bdi>: "_html << note.Password << "</p>\n"_html;
  }
  SafeHTML body;
  body << "<main>\n<div class=\"card\">\n<div class=\"row between\">"
          "<h1 class=\"h2\" id=\"users\">Nutzerverwaltung</h1>"
          "<div class=\"row tight\">"_html
       << badgeLink("/", "⬅ Zurück") << userBadge(user) << "</div></div>\n"_html << shownPasswords
       << "<form class=\"row\" method=\"POST\" action=\"/users/create\">"
          "<input type=\"text\" name=\"username\" placeholder=\"neuer Nutzername\" "
          "aria-label=\"neuer Nutzername\" autocomplete=\"off\" autocapitalize=\"none\" "
          "autocorrect=\"off\" spellcheck=\"false\" required>"
          "<input type=\"password\" name=\"password\" placeholder=\"Passwort\" "
          "aria-label=\"Passwort\" autocomplete=\"new-password\" required>"
          "<label class=\"badge\"><input type=\"checkbox\" name=\"is_admin\" value=\"1\"> "
          "Admin</label>"
          "<button type=\"submit\">Anlegen</button></form>\n</div>\n"_html;
  body << "<div class=\"card\">\n<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
          "aria-labelledby=\"users\"><table class=\"stacked users\">\n"
          "<thead><tr><th>Nutzer</th><th>Rolle</th><th>Erstellt</th><th>Aktionen</th></tr>"
          "</thead>\n<tbody>\n"_html;
  for (const UserRow& row : rows) {
    body << "<tr><td class=\"break\">"_html << row.Username << "</td><td>"_html
         << (row.IsAdmin ? "Admin"_html : "Nutzer"_html) << "</td><td class=\"muted\">"_html
         << row.Created << "</td><td><div class=\"actions\">"_html
         << postButton("/users/resetpw", {{"username", row.Username}}, "Passwort zurücksetzen",
                       ButtonKind::Secondary, row.Username, Confirm::ResetPassword)
         << postButton("/users/toggleadmin", {{"username", row.Username}}, "Rolle wechseln",
                       ButtonKind::Secondary, row.Username)
         << postButton("/users/delete", {{"username", row.Username}}, "Löschen", ButtonKind::Danger,
                       row.Username, Confirm::DeleteUser)
         << "</div></td></tr>\n"_html;
  }
  if (rows.empty()) {
    body << "<tr><td colspan=\"4\" class=\"muted\">Keine Nutzer vorhanden</td></tr>\n"_html;
  }
  body << "</tbody>\n</table></div>\n</div>\n</main>\n"_html;
  return renderDocument("Nutzerverwaltung · Meldesystem", Shell::Wide, body);
}
