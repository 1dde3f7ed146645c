#include "auth/password.h"

#include "auth/crypto.h"

std::string hashPassword(std::string_view password, std::string_view salt) {
  // The fixed bytes 0, 1, …, 255, 0, 1, … that lengthen every hash input.
  std::string tail(100000, '\0');
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>(i % 256);
  SHA256 sha;
  sha.update(salt);
  sha.update(password);
  sha.update(tail);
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
  Result<std::string> salt = randomBytes(16);
  if (!salt.ok()) return salt.error();
  return hashPassword(password, salt.value());
}
