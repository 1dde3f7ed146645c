// Logging in to the real binary over HTTP, for tests that need real session cookies.
//
//   const std::string admin = loginCookie(client, "root", "geheim-123");
//   client.get("/users", {{"Cookie", admin}});
#pragma once

#include <string>
#include <string_view>

#include "support/http_client.h"

// Form encoding of a value: every byte but letters and digits as %XX, which any decoder reads.
std::string formEncoded(std::string_view value);

// The "name=value" of the session cookie a successful login sets, or "" when it failed.
std::string loginCookie(HTTPClient& client, std::string_view name, std::string_view password);
