// Building requests for in-process handler tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

// A request as the server would hand it over: path and query split and decoded, form fields
// given as already decoded body parameters.
Request makeRequest(std::string_view method, std::string_view target, std::vector<Param> form = {});

// The same request carrying a valid session cookie for user.
Request withSession(Request req, std::string_view user);

// makeRequest(method, target) with a session cookie for viewer (none when viewer is empty) and
// then headers, answered by the route table.
Response routeAs(std::string_view viewer, std::string_view method, std::string_view target,
                 std::vector<Header> headers = {});

// The value of the response's first header of that name (exact spelling), or "" when none.
std::string responseHeader(const Response& res, std::string_view name);
