// Reading form values, query values and cookies from a Request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "server/http.h"

// Decodes the query string into QueryParams and a URL-encoded or multipart/form-data body into
// BodyParams. Fails on bad percent-encoding, on a malformed multipart body, and on names or
// values that are not valid UTF-8; the server answers such a request with 400.
Error parseRequestParams(Request& req);

// The first value of name among the body's parameters, else among the query's; "" when absent.
std::string formValue(const Request& req, std::string_view name);

// The first value of name among the query's parameters; "" when absent.
std::string queryValue(const Request& req, std::string_view name);

// The value of the first cookie of that name over all Cookie header lines; nullopt when none.
std::optional<std::string> cookieValue(const Request& req, std::string_view name);
