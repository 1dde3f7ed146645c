// Who may call which route: a valid session, for some routes the admin flag, and no form posted
// from a page of another origin.
#pragma once

#include <string>

#include "server/http.h"
#include "server/session_cookie.h"

class Store;

// Passes requests with a valid session cookie of an account in store to handler, the user name in
// the context; redirects all others to "/login". Keeps references to store and cookie.
Handler withAuth(const Store& store, const SessionCookieSettings& cookie, Handler handler);

// The user name in the request's context, or "".
inline std::string currentUser(const Request& req) { return req.User; }

// True for an admin of store; otherwise sets res to 403 with an empty body and returns false.
bool requireAdmin(const Store& store, Response& res, const Request& req);

// True when Sec-Fetch-Site is present and neither "same-origin" nor "none"; without it, when
// Origin is present and is "null", no origin at all, or names another host and port than Host.
// Hosts are compared lower-cased with ":80" and ":443" dropped (behind a TLS proxy the origin is
// https, Host plain HTTP). False when neither header is present (curl, scripts).
bool isCrossOrigin(const Request& req);

// For the audit log: the first X-Forwarded-For line, when not empty, up to its first ",",
// untrimmed and cut to 64 bytes (it may be any text); otherwise the peer's host.
std::string clientIP(const Request& req);
