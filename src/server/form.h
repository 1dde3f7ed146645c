// Reading form values, query values and cookies from a Request.
#pragma once

#include <optional>
#include <ranges>
#include <string>
#include <string_view>

#include "error.h"
#include "server/http.h"

// Decodes the query into QueryParams, a URL-encoded or multipart/form-data body into BodyParams.
// Fails on bad percent-encoding, a malformed multipart body, or text that is not UTF-8 (400).
Error parseRequestParams(Request& req);

// The first value of name among the body's parameters, else among the query's; "" when absent.
std::string formValue(const Request& req, std::string_view name);

// The first value of name among the query's parameters; "" when absent.
std::string queryValue(const Request& req, std::string_view name);

// The value of the first cookie of that name over all Cookie header lines; nullopt when none.
std::optional<std::string> cookieValue(const Request& req, std::string_view name);

// The parts of text between separators, as views into it; none for an empty text.
inline auto partsOf(std::string_view text, std::string_view separator) {
  return std::views::split(text, separator) | std::views::transform([](auto part) {
           return std::string_view(part.begin(), part.end());
         });
}
