#include "support/web_login.h"

#include <cctype>
#include <cstdio>

std::string formEncoded(std::string_view value) {
  std::string out;
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string loginCookie(HTTPClient& client, std::string_view name, std::string_view password) {
  const ClientResponse res = client.postForm(
      "/login", "username=" + formEncoded(name) + "&password=" + formEncoded(password));
  if (res.Status != 302 || res.header("Location") != "/") return "";
  const std::string cookie = res.header("Set-Cookie");
  return cookie.substr(0, cookie.find(';'));
}
