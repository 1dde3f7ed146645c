// Placeholder until this unit is built.
#include "server/form.h"

Error parseRequestParams(Request&) { return {}; }
std::string formValue(const Request&, std::string_view) { return {}; }
std::string queryValue(const Request&, std::string_view) { return {}; }
std::optional<std::string> cookieValue(const Request&, std::string_view) { return std::nullopt; }
