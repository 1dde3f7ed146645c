// The login page and logout.
#pragma once

#include "server/http.h"
#include "store/users.h"

// The outcome of the first-start check, shown on the login page. Set by main before serving
// begins and only read afterwards.
extern SetupInfo setupInfo;

Response handleLogin(Request& req);
Response handleLogout(Request& req);
