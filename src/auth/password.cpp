#include "auth/password.h"

#include "auth/crypto.h"

namespace {

constexpr std::size_t kTailSize = 100000;
constexpr std::size_t kSaltSize = 16;

// The fixed bytes 0, 1, …, 255, 0, 1, … that lengthen every hash input; built once.
const std::string& hashTail() {
  static const std::string tail = [] {
    std::string bytes(kTailSize, '\0');
    for (std::size_t i = 0; i < kTailSize; ++i) bytes[i] = static_cast<char>(i % 256);
    return bytes;
  }();
  return tail;
}

}  // namespace

std::string hashPassword(std::string_view password, std::string_view salt) {
  SHA256 sha;
  sha.update(salt);
  sha.update(password);
  sha.update(hashTail());
  return base64Encode(sha.finish()) + ":" + base64Encode(salt);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  const std::size_t colon = stored.find(':');
  if (colon == std::string_view::npos) return false;
  // Strict Base64 refuses a second ":" as well.
  const std::optional<std::string> salt = base64Decode(stored.substr(colon + 1));
  return salt && constantTimeEqual(hashPassword(password, *salt), stored);
}

Result<std::string> hashWithNewSalt(std::string_view password) {
  Result<std::string> salt = randomBytes(kSaltSize);
  if (!salt.ok()) return salt.error();
  return hashPassword(password, salt.value());
}
