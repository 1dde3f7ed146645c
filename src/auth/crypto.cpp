// The only unit that talks to OpenSSL.
#include "auth/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <new>
#include <vector>

namespace {

EVP_MD_CTX* mdContext(void* ctx) { return static_cast<EVP_MD_CTX*>(ctx); }

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string lastOpenSSLError(std::string_view what) {
  std::array<char, 256> buf{};
  ERR_error_string_n(ERR_get_error(), buf.data(), buf.size());
  return std::string(what) + ": " + buf.data();
}

struct MacContextFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// An HMAC-SHA-256 context with key set, kept per thread and key: setting a key up fetches the
// algorithms and hashes the key's pads, several times the work of the MAC of a short message that
// every request with a session cookie checks. The keys in use are few (the secret and those
// derived from it); tests use more, hence the bound.
EVP_MAC_CTX* keyedMac(std::string_view key) {
  struct Keyed {
    std::string Key;
    MacContext Context;
  };
  constexpr std::size_t kMostKeys = 8;
  thread_local std::vector<Keyed> kept;
  for (const Keyed& k : kept) {
    if (k.Key == key) return k.Context.get();
  }
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  MacContext context(hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // Never a null key, which would mean "the key set before": an empty one is a key too.
  static constexpr unsigned char kNoBytes[1] = {};
  const unsigned char* bytes = key.empty() ? kNoBytes : bytesOf(key);
  if (!context || EVP_MAC_init(context.get(), bytes, key.size(), params) != 1) {
    throw std::bad_alloc();
  }
  if (kept.size() == kMostKeys) kept.erase(kept.begin());
  kept.push_back({std::string(key), std::move(context)});
  return kept.back().Context.get();
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

SHA256::SHA256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(mdContext(ctx_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(mdContext(ctx_));
    throw std::bad_alloc();
  }
}

SHA256::~SHA256() { EVP_MD_CTX_free(mdContext(ctx_)); }

void SHA256::update(std::string_view bytes) {
  EVP_DigestUpdate(mdContext(ctx_), bytes.data(), bytes.size());
}

std::string SHA256::finish() {
  std::string digest(32, '\0');
  unsigned int size = 0;
  EVP_DigestFinal_ex(mdContext(ctx_), reinterpret_cast<unsigned char*>(digest.data()), &size);
  digest.resize(size);
  return digest;
}

std::string hmacSHA256(std::string_view key, std::string_view message) {
  EVP_MAC_CTX* context = keyedMac(key);
  std::string mac(EVP_MAX_MD_SIZE, '\0');
  std::size_t size = 0;
  // A null key starts the context anew with the key it holds.
  if (EVP_MAC_init(context, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(context, bytesOf(message), message.size()) != 1 ||
      EVP_MAC_final(context, reinterpret_cast<unsigned char*>(mac.data()), &size, mac.size()) !=
          1) {
    throw std::bad_alloc();
  }
  mac.resize(size);
  return mac;
}

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(bytes),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Checked by hand first: EVP_DecodeBlock skips white space and does not insist on padding.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (base64Value(text[i]) < 0) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(text),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Error::fail(lastOpenSSLError("Zufallsquelle"));
  }
  return out;
}
