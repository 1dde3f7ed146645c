// Who may call which route: a valid session, and for some routes the admin flag.
#pragma once

#include <string>

#include "server/http.h"
#include "server/session_cookie.h"

class Store;

// Passes requests with a valid session cookie of an account in store to handler, the user name in
// the context; redirects all others to "/login". Keeps references to store and cookie.
Handler withAuth(const Store& store, const SessionCookieSettings& cookie, Handler handler);

// The user name in the request's context, or "".
std::string currentUser(const Request& req);

// True for an admin of store; otherwise sets res to 403 with an empty body and returns false.
bool requireAdmin(const Store& store, Response& res, const Request& req);

// For the audit log: the first X-Forwarded-For line, when not empty, up to its first ",",
// untrimmed and cut to 64 bytes (it may be any text); otherwise the peer's host.
std::string clientIP(const Request& req);
