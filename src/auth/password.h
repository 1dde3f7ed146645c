// The stored password hash: Base64(SHA-256(salt, password, 100000-byte tail)) ":" Base64(salt).
#pragma once

#include <string>
#include <string_view>

#include "error.h"

std::string hashPassword(std::string_view password, std::string_view salt);

// Whether stored is exactly the hash of password under stored's own salt.
bool verifyPassword(std::string_view password, std::string_view stored);

// hashPassword with a new 16-byte salt from the secure random source, or that source's error: a
// predictable salt is never used.
Result<std::string> hashWithNewSalt(std::string_view password);
