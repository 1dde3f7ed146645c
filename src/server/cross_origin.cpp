#include "server/cross_origin.h"

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace {

// Host and port as both sides compare them; nothing for an authority that names no host.
std::optional<std::string> hostAndPort(const boost::urls::authority_view& authority) {
  if (authority.has_userinfo() || authority.encoded_host().empty()) return std::nullopt;
  std::string key = lowerASCII(authority.encoded_host());
  const std::string_view port = authority.port();
  if (!port.empty() && port != "80" && port != "443") key.append(":").append(port);
  return key;
}

// An origin is a scheme and an authority, nothing else; "null" and every other text is none.
std::optional<std::string> originHostAndPort(std::string_view origin) {
  const auto url = boost::urls::parse_absolute_uri(origin);
  if (!url || !url->has_authority() || !url->encoded_path().empty() || url->has_query()) {
    return std::nullopt;
  }
  return hostAndPort(url->authority());
}

}  // namespace

bool isCrossOrigin(const Request& req) {
  if (const auto site = req.headerLine("Sec-Fetch-Site")) {
    return *site != "same-origin" && *site != "none";
  }
  const auto origin = req.headerLine("Origin");
  if (!origin) return false;
  const std::optional<std::string> from = originHostAndPort(*origin);
  const auto host = boost::urls::parse_authority(req.header("Host"));
  return !from || !host || from != hostAndPort(*host);
}
