#include "server/access.h"

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "store/users.h"
#include "text/ascii.h"
#include "text/unicode.h"

// X-Forwarded-For is whatever the client wrote, when no proxy replaced it; an address in any
// notation fits (the longest IPv6 text with a zone is under 64 bytes).
constexpr std::size_t kMaxClientIPBytes = 64;

Handler withAuth(const Store& store, const SessionCookieSettings& cookie, Handler handler) {
  return [&store, &cookie, handler = std::move(handler)](Request& req, Reply reply) {
    const std::optional<Session> session = getSession(cookie, req);
    // The cookie alone is not enough: the account may have been deleted since it was issued,
    // and one of the same name created since.
    const std::optional<User> account = session ? getUser(store, session->Username) : std::nullopt;
    if (!account || session->IssuedAt < account->CreatedAt) {
      return reply.send(redirect(req, "/login"));
    }
    req.User = session->Username;
    handler(req, std::move(reply));
  };
}

bool requireAdmin(const Store& store, Response& res, const Request& req) {
  if (isAdmin(store, currentUser(req))) return true;
  res = statusOnly(403);
  return false;
}

std::string clientIP(const Request& req) {
  const std::string_view forwarded = req.header("X-Forwarded-For");
  if (!forwarded.empty()) {
    return cutToBytes(forwarded.substr(0, forwarded.find(',')), kMaxClientIPBytes);
  }
  return req.PeerHost;
}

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
