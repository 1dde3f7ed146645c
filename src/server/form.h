// Reading form values, query values and cookies from a Request.
#pragma once

#include <optional>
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

// Takes the part of text before the first separator, and the separator, off text.
inline std::string_view takePart(std::string_view& text, std::string_view separator) {
  const std::size_t end = text.find(separator);
  const std::string_view part = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + separator.size());
  return part;
}
