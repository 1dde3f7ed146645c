// Who may call which route: a valid session, and for some routes the admin flag.
#pragma once

#include <string>

#include "server/http.h"

// Passes requests with a valid session cookie of an existing user to handler, with the user name
// in the context; redirects all others to "/login", whatever the method.
Handler withAuth(Handler handler);

// The user name in the request's context, or "".
std::string currentUser(const Request& req);

// True for an admin; otherwise sets res to 403 with an empty body and returns false.
bool requireAdmin(Response& res, const Request& req);
