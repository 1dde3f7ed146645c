// User administration for admins: the list and its four actions.
#pragma once

#include "server/http.h"

Response handleUsers(Request& req);
Response handleUserCreate(Request& req);
Response handleUserResetPW(Request& req);
Response handleUserToggleAdmin(Request& req);
Response handleUserDelete(Request& req);
