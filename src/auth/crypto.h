// The cryptographic primitives, all from OpenSSL: SHA-256, HMAC-SHA-256, Base64, constant-time
// comparison and the secure random source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

// Incremental SHA-256.
class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;
  void update(std::string_view bytes);
  std::string finish();  // the 32-byte digest

 private:
  struct evp_md_ctx_st* ctx_;  // OpenSSL's EVP_MD_CTX
};

std::string hmacSHA256(std::string_view key, std::string_view message);  // 32 bytes

// Standard alphabet with "=" padding.
std::string base64Encode(std::string_view bytes);
// Strict: padding required, no white space, no stray characters; nullopt on any defect.
std::optional<std::string> base64Decode(std::string_view text);

// Equal length and equal bytes, in time that depends only on the length.
bool constantTimeEqual(std::string_view a, std::string_view b);

// n bytes from the secure random source, or the source's error.
Result<std::string> randomBytes(std::size_t n);
