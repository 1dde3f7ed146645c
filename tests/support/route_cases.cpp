#include "support/route_cases.h"

namespace {

constexpr RouteCase kRows[] = {
    {"/", Need::Session, nullptr, "GET", "200", nullptr},
    {"/anything", Need::Session, nullptr, "GET", "200", nullptr},
    {"/users/", Need::Session, nullptr, "POST", "200", nullptr},
    {"/public", Need::Open, nullptr, "GET", "200", nullptr},
    {"/public.json", Need::Open, nullptr, "GET", "200", nullptr},
    {"/login", Need::Open, "PUT", "GET", "200", "GET, POST"},
    {"/logout", Need::Open, "GET", "POST", "302 /login?msg=Abgemeldet", "POST"},
    {"/report", Need::Session, "GET", "POST", "302 /?msg=leer", "POST"},
    {"/confirm", Need::Session, "GET", "POST", "302 /", "POST"},
    {"/reasons/add", Need::Session, "GET", "POST", "302 /?msg=reason_empty", "POST"},
    {"/reasons/delete", Need::Admin, "GET", "POST", "302 /", "POST"},
    {"/delete", Need::Admin, "GET", "POST", "302 /", "POST"},
    {"/audit", Need::Session, nullptr, "DELETE", "200", nullptr},
    {"/users", Need::Admin, nullptr, "GET", "200", nullptr},
    {"/users/create", Need::Admin, "GET", "POST", "302 /users", "POST"},
    {"/users/resetpw", Need::Admin, "GET", "POST", "302 /users", "POST"},
    {"/users/toggleadmin", Need::Admin, "HEAD", "POST", "302 /users", "POST"},
    {"/users/delete", Need::Admin, "PUT", "POST", "302 /users", "POST"},
    {"/me", Need::Session, "DELETE", "GET", "200", "GET, POST"},
    {"/export.csv", Need::Session, "POST", "GET", "200", "GET, HEAD"},
    {"/healthz", Need::Open, "POST", "GET", "200", "GET, HEAD"},
};

}  // namespace

const std::span<const RouteCase> kRouteCases = kRows;

const char* callerName(Caller caller) {
  switch (caller) {
    case Caller::NoSession: return "without a session";
    case Caller::NonAdmin: return "as non-admin";
    case Caller::Admin: return "as admin";
  }
  return "?";
}

std::array<const char*, 2> triedMethods(const RouteCase& route) {
  // Where no method is refused, "PATCH" is tried as well and must give the row's normal answer.
  return {route.RightMethod, route.WrongMethod != nullptr ? route.WrongMethod : "PATCH"};
}

// The order of the checks is the order expected of the server. For "/delete", a GET without a
// session gives "login", a GET as non-admin "405", and a POST as non-admin "403".
std::string expectedOutcome(const RouteCase& route, std::string_view method, Caller caller) {
  if (route.Access != Need::Open && caller == Caller::NoSession) return "login";
  if (route.WrongMethod != nullptr && method == route.WrongMethod) return "405";
  if (route.Access == Need::Admin && caller == Caller::NonAdmin) return "403";
  return route.Answer;
}

std::string expectedAllow(const RouteCase& route, std::string_view method, Caller caller) {
  return expectedOutcome(route, method, caller) == "405" ? route.Allow : "";
}

std::string outcomeOf(unsigned status, std::string_view location, bool hasBody) {
  // Only the bare path counts, so the logout answer stays "302 /login?msg=Abgemeldet".
  if (status == 302 && location == "/login") return "login";
  // The suffix makes a refusal that carries a body differ from the plain "405" or "403" expected.
  if (status == 405 || status == 403)
    return std::to_string(status) + (hasBody ? " with a body" : "");
  if (status == 200) return "200";
  if (status == 302) return "302 " + std::string(location);
  // A status such as 500 becomes "status 500", which matches no expectation.
  return "status " + std::to_string(status);
}
