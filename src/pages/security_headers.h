// The header lines that every answer carries: a content policy that allows exactly what the
// pages use (the one style block and the confirm handlers, each by its hash), no guessing of
// content types, and no referrer beyond this site.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

// The policy's source expression for an inline text: 'sha256-' and the Base64 of its SHA-256.
std::string inlineHash(std::string_view text);

// The Content-Security-Policy value, computed from the texts the pages write.
std::string contentSecurityPolicy();

// Content-Security-Policy, X-Content-Type-Options and Referrer-Policy.
std::vector<Header> securityHeaders();
