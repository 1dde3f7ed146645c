#include "server/access.h"

#include <utility>

#include "store/users.h"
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
    req.Context[ContextKey::User] = session->Username;
    handler(req, std::move(reply));
  };
}

std::string currentUser(const Request& req) {
  const auto it = req.Context.find(ContextKey::User);
  return it == req.Context.end() ? std::string() : it->second;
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
