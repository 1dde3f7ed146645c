// Changing one's own password.
#pragma once

#include <string>
#include <string_view>

#include "server/http.h"

struct App;

inline constexpr std::string_view kMsgPasswordSaved = "Gespeichert";
// The password is in effect, but its save failed: it is lost with a restart unless a later save
// succeeds.
inline constexpr std::string_view kMsgPasswordNotSaved =
    "Passwort nicht gespeichert: Es gilt vorerst, geht aber bei einem Neustart verloren, wenn bis "
    "dahin kein Speichern gelingt.";
inline constexpr std::string_view kMsgOldPasswordWrong = "Altes Passwort falsch";

// POST: checks the old password unless the login limiter holds the account or the address (then
// kMsgTooManyAttempts without a check); a wrong one counts as a failed login does. Entries that
// record no change keep to the member's audit budget, and such an attempt is answered once its
// entry is saved.
void handleMe(App& app, Request& req, Reply reply);

// The page for user; msg, when not empty, is shown below the form. Pure.
std::string renderMePage(std::string_view user, std::string_view msg);
