// Placeholder until this unit is built.
#include "auth/session.h"

bool isValidCookieName(std::string_view) { return true; }
std::optional<std::string> getSession(const Request&) { return std::nullopt; }
void setSession(Response&, std::string_view) {}
