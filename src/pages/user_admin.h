// User administration for admins: the list and its four actions, each audited and answered with
// the list, which shows a reset's password once to the session that made it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pages/reset_notes.h"
#include "server/http.h"

struct App;

Response handleUsers(App& app, Request& req);
Response handleUserCreate(App& app, Request& req);
Response handleUserResetPW(App& app, Request& req);
Response handleUserToggleAdmin(App& app, Request& req);
Response handleUserDelete(App& app, Request& req);

// One account as the list shows it.
struct UserRow {
  std::string Username;
  bool IsAdmin = false;
  std::string Created;  // short format
};

// The page for user with the accounts in stored order, and above them the passwords of the
// user's resets that this request shows. Pure: no store, no clock.
std::string renderUsersPage(std::string_view user, const std::vector<UserRow>& rows,
                            const std::vector<ResetNote>& notes = {});
