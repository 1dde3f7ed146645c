#include "support/route_cases.h"

namespace {

constexpr RouteCase kRows[] = {
    {"/", Need::Session, nullptr, "GET", "200"},
    {"/anything", Need::Session, nullptr, "GET", "200"},
    {"/users/", Need::Session, nullptr, "POST", "200"},
    {"/public", Need::Open, nullptr, "GET", "200"},
    {"/login", Need::Open, "PUT", "GET", "200"},
    {"/logout", Need::Open, "GET", "POST", "302 /login?msg=Abgemeldet"},
    {"/report", Need::Session, "GET", "POST", "302 /?msg=leer"},
    {"/confirm", Need::Session, "GET", "POST", "302 /"},
    {"/reasons/add", Need::Session, "GET", "POST", "302 /?msg=reason_empty"},
    {"/reasons/delete", Need::Admin, "GET", "POST", "302 /"},
    {"/delete", Need::Admin, "GET", "POST", "302 /"},
    {"/audit", Need::Session, nullptr, "DELETE", "200"},
    {"/users", Need::Admin, nullptr, "GET", "200"},
    {"/users/create", Need::Admin, "GET", "POST", "302 /users"},
    {"/users/resetpw", Need::Admin, "GET", "POST", "302 /users"},
    {"/users/toggleadmin", Need::Admin, "HEAD", "POST", "302 /users"},
    {"/users/delete", Need::Admin, "PUT", "POST", "302 /users"},
    {"/me", Need::Session, "DELETE", "GET", "200"},
    {"/export.csv", Need::Session, "POST", "GET", "200"},
    {"/healthz", Need::Open, "POST", "GET", "200"},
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
  return {route.RightMethod, route.WrongMethod != nullptr ? route.WrongMethod : "PATCH"};
}

std::string expectedOutcome(const RouteCase& route, std::string_view method, Caller caller) {
  if (route.Access != Need::Open && caller == Caller::NoSession) return "login";
  if (route.WrongMethod != nullptr && method == route.WrongMethod) return "405";
  if (route.Access == Need::Admin && caller == Caller::NonAdmin) return "403";
  return route.Answer;
}

std::string outcomeOf(unsigned status, std::string_view location, bool hasBody) {
  if (status == 302 && location == "/login") return "login";
  if (status == 405 || status == 403)
    return std::to_string(status) + (hasBody ? " with a body" : "");
  if (status == 200) return "200";
  if (status == 302) return "302 " + std::string(location);
  return "status " + std::to_string(status);
}
