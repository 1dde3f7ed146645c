#include "pages/security_headers.h"

#include "auth/crypto.h"
#include "pages/layout.h"

std::string inlineHash(std::string_view text) {
  SHA256 digest;
  digest.update(text);
  return "'sha256-" + base64Encode(digest.finish()) + "'";
}

std::string contentSecurityPolicy() {
  // 'unsafe-hashes' lets the hashes match event handler attributes, the only scripts the pages
  // have; no other inline script or style runs.
  std::string policy = "default-src 'none'; style-src " + inlineHash(pageStyle().view()) +
                       "; script-src 'unsafe-hashes'";
  for (const Confirm confirm : kConfirmations) {
    policy += ' ';
    policy += inlineHash(confirmHandler(confirm).view());
  }
  policy += "; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
  return policy;
}

std::vector<Header> securityHeaders() {
  return {{"Content-Security-Policy", contentSecurityPolicy()},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "same-origin"}};
}
