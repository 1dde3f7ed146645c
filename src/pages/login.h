// The login page and logout.
#pragma once

#include "server/http.h"

Response handleLogin(Request& req);
Response handleLogout(Request& req);
