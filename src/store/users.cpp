// Placeholder until this unit is built.
#include "store/users.h"

std::optional<User> getUser(std::string_view) { return std::nullopt; }
bool isAdmin(std::string_view) { return false; }
bool authenticate(std::string_view, std::string_view) { return false; }
Error createUser(std::string_view, std::string_view, bool) { return {}; }
Error setPassword(std::string_view, std::string_view) { return {}; }
Error setAdmin(std::string_view, bool) { return {}; }
Error deleteUser(std::string_view, std::string_view) { return {}; }
SetupInfo ensureAdmin() { return {}; }
std::string randomPassword(std::size_t) { return {}; }
