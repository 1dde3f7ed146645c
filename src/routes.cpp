#include "routes.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "pages/app.h"
#include "pages/audit_page.h"
#include "pages/dashboard.h"
#include "pages/export_csv.h"
#include "pages/health.h"
#include "pages/login.h"
#include "pages/own_password.h"
#include "pages/public_list.h"
#include "pages/report_actions.h"
#include "pages/user_admin.h"
#include "server/access.h"
#include "text/url.h"

namespace {

enum class Access { Open, Session, Admin };

template <Response (*Answer)(App&, Request&)>
void atOnce(App& app, Request& req, Reply reply) {
  reply.send(Answer(app, req));
}

struct Route {
  std::string_view Path;
  // May answer later (it waits for a paced save, the login limiter, or a page another request is
  // making), holding no thread meanwhile; a handler that answers at once goes through atOnce.
  void (*Call)(App&, Request&, Reply);
  Access Need;
  std::string_view Allowed;  // the methods as a 405 lists them in Allow; "" takes any
};

// The first row takes every path that no other row matches. HEAD is named only where a route
// takes it beside GET.
constexpr Route kRoutes[] = {
    {"/", handleIndex, Access::Session, ""},
    {"/public", handlePublic, Access::Open, ""},
    {"/public.json", handlePublicJSON, Access::Open, ""},
    {"/login", handleLogin, Access::Open, "GET, POST"},
    {"/logout", handleLogout, Access::Open, "POST"},
    {"/report", handleReport, Access::Session, "POST"},
    {"/confirm", handleConfirm, Access::Session, "POST"},
    {"/reasons/add", handleReasonAdd, Access::Session, "POST"},
    {"/reasons/delete", handleReasonDelete, Access::Admin, "POST"},
    {"/delete", atOnce<handleDelete>, Access::Admin, "POST"},
    {"/audit", handleAudit, Access::Session, ""},
    {"/users", atOnce<handleUsers>, Access::Admin, ""},
    {"/users/create", atOnce<handleUserCreate>, Access::Admin, "POST"},
    {"/users/resetpw", atOnce<handleUserResetPW>, Access::Admin, "POST"},
    {"/users/toggleadmin", atOnce<handleUserToggleAdmin>, Access::Admin, "POST"},
    {"/users/delete", atOnce<handleUserDelete>, Access::Admin, "POST"},
    {"/me", handleMe, Access::Session, "GET, POST"},
    {"/export.csv", atOnce<handleExportCSV>, Access::Session, "GET, HEAD"},
    {"/healthz", atOnce<handleHealth>, Access::Open, "GET, HEAD"},
};

// Each name in the list stands between a blank and a comma; a method, a token, holds neither.
bool allows(const Route& route, std::string_view method) {
  const std::string list = ", " + std::string(route.Allowed) + ",";
  return route.Allowed.empty() || list.find(" " + std::string(method) + ",") != std::string::npos;
}

// The checks in their fixed order: session (redirect to the login page whatever the method),
// then method (405), then admin (403).
void checkedCall(App& app, const Route& route, Request& req, Reply reply) {
  if (!allows(route, req.Method)) {
    Response refused = statusOnly(405);
    refused.Headers.push_back({"Allow", std::string(route.Allowed)});
    return reply.send(std::move(refused));
  }
  if (route.Need == Access::Admin) {
    Response denied;
    if (!requireAdmin(app.Store, denied, req)) return reply.send(std::move(denied));
  }
  route.Call(app, req, std::move(reply));
}

// The reply of a route behind a session: what a session sees stays out of every cache, so Back
// after a logout shows none of it.
class KeptOutOfCaches final : public ReplyTarget {
 public:
  explicit KeptOutOfCaches(Reply reply) : reply_(std::move(reply)) {}
  void answer(Response res, std::shared_ptr<ReplyTarget> /*self*/) override {
    res.Headers.push_back({"Cache-Control", "no-store"});
    reply_.send(std::move(res));
  }
  void resume(std::function<void()> step) override { reply_.resume(std::move(step)); }

 private:
  Reply reply_;
};

}  // namespace

void routeRequest(App& app, Request& req, Reply reply) {
  // Ahead of every other check: a login or logout needs no session to do harm from another site.
  if (req.Method == "POST" && isCrossOrigin(req)) return reply.send(statusOnly(403));
  const std::string clean = cleanPath(req.Path);
  if (clean != req.Path) {
    std::string target = encodePath(clean);
    if (!req.RawQuery.empty()) target += "?" + req.RawQuery;
    Response moved = statusOnly(301);
    moved.Headers.push_back({"Location", escapeNonASCII(target)});
    return reply.send(std::move(moved));
  }
  const auto* found = std::ranges::find(kRoutes, req.Path, &Route::Path);
  const Route& route = found == std::end(kRoutes) ? kRoutes[0] : *found;
  if (route.Need == Access::Open) return checkedCall(app, route, req, std::move(reply));
  withAuth(app.Store, app.Cookie, [&app, &route](Request& checked, Reply passed) {
    checkedCall(app, route, checked, std::move(passed));
  })(req, Reply(std::make_shared<KeptOutOfCaches>(std::move(reply))));
}
