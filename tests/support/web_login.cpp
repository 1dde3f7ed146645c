/*
 * Drives the server's login form and user creation to obtain session cookies, then uses them to
 * try the whole route table. A failed step shows as an empty cookie, not as an exception, so
 * callers should check both cookies before callEveryRoute().
 */
#include "support/web_login.h"

#include <cctype>
#include <cstdio>

std::string formEncoded(std::string_view value) {
  std::string out;
  for (const char byte : value) {
    // isalnum is undefined for negative values, and a signed byte would print as more than two hex
    // digits. "ü" becomes %C3%BC and "-" becomes %2D.
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string loginCookie(HTTPClient& client, std::string_view name, std::string_view password) {
  const ClientResponse res = client.postForm(
      "/login", "username=" + formEncoded(name) + "&password=" + formEncoded(password));
  // The status alone does not prove a login; only the redirect to "/" counts as one.
  if (res.Status != 302 || res.header("Location") != "/") return "";
  const std::string cookie = res.header("Set-Cookie");
  // Drops the attributes: "session=abc; Path=/" gives "session=abc".
  return cookie.substr(0, cookie.find(';'));
}

AdminAndMember logInAdminAndMember(HTTPClient& client, std::string_view name,
                                   std::string_view password) {
  AdminAndMember sessions;
  sessions.Admin = loginCookie(client, name, password);
  if (sessions.Admin.empty()) return sessions;
  const ClientResponse created = client.postForm("/users/create", "username=bob&password=bob-pw",
                                                 {{"Cookie", sessions.Admin}});
  if (created.header("Location") == "/users")
    sessions.Member = loginCookie(client, "bob", "bob-pw");
  return sessions;
}

void callEveryRoute(HTTPClient& client, const AdminAndMember& sessions,
                    const RouteAnswerCheck& check) {
  for (const RouteCase& r : kRouteCases) {
    for (const char* method : triedMethods(r)) {
      // Two methods and three callers make six requests for each route. They are real requests, so
      // what one changes is seen by the next.
      for (const Caller caller : kCallers) {
        std::vector<Header> headers;
        if (caller != Caller::NoSession) {
          headers.push_back({"Cookie", caller == Caller::Admin ? sessions.Admin : sessions.Member});
        }
        check(r, method, caller, client.request(method, r.Path, headers));
      }
    }
  }
}
