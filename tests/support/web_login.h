// Logging in to the real binary over HTTP, for tests that need real session cookies.
//
//   const std::string admin = loginCookie(client, "root", "geheim-123");
//   client.get("/users", {{"Cookie", admin}});
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/http_client.h"
#include "support/route_cases.h"

// Form encoding of a value: every byte but letters and digits as %XX, which any decoder reads.
std::string formEncoded(std::string_view value);

// The "name=value" of the session cookie a successful login sets, or "" when it failed.
std::string loginCookie(HTTPClient& client, std::string_view name, std::string_view password);

// The session cookies of an admin who logs in with name and password, and of the member "bob"
// (password "bob-pw") whom that admin creates; an empty cookie for a step that failed.
struct AdminAndMember {
  std::string Admin;
  std::string Member;
};
AdminAndMember logInAdminAndMember(HTTPClient& client, std::string_view name,
                                   std::string_view password);

// Sends each route of kRouteCases with each method tried on it, as each kind of caller (with the
// cookies of sessions), and hands every answer to check.
using RouteAnswerCheck =
    std::function<void(const RouteCase&, const char* method, Caller, const ClientResponse&)>;
void callEveryRoute(HTTPClient& client, const AdminAndMember& sessions,
                    const RouteAnswerCheck& check);
