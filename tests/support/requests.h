// Building requests for in-process handler tests.
#pragma once

#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"
#include "server/session_cookie.h"

struct App;

// A request as the server would hand it over: path and query split and decoded, form fields
// given as already decoded body parameters.
Request makeRequest(std::string_view method, std::string_view target, std::vector<Param> form = {});

// The same request carrying a valid session cookie (of those settings) for user.
Request withSession(const SessionCookieSettings& cookie, Request req, std::string_view user);

// A Reply for an in-process test, and its answer once sent. Its resume runs the step at once,
// on the thread that asks.
struct TestReply {
  Reply Sent;
  std::future<Response> Answer;
};
TestReply testReply();

// req answered by the route table on app, as the server sends it (coded as req accepts), waited
// for.
Response routed(App& app, Request& req);

// makeRequest(method, target) with a session cookie of app for viewer (none when viewer is empty)
// and then headers, answered by the route table on app.
Response routeAs(App& app, std::string_view viewer, std::string_view method,
                 std::string_view target, std::vector<Header> headers = {});

// The value of the response's first header of that name (exact spelling), or "" when none.
std::string responseHeader(const Response& res, std::string_view name);
