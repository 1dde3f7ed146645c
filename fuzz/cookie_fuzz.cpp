// The cookie parser and the session check on arbitrary input, given as "<user name>\n<Cookie
// line>\n<Cookie line>...". A cookie value found is made of cookie octets only; a session the
// check accepts names a user without "|"; and a session issued for the user name, placed among
// the given cookies, names that user for exactly one day unless the name holds a "|".
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "server/form.h"
#include "server/session_cookie.h"
#include "text/time_format.h"

namespace {

bool isCookieOctet(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x21 && b <= 0x7e && c != '"' && c != ',' && c != ';' && c != '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SessionCookieSettings cookie{"session", "fuzz-secret"};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string user(input.substr(0, end));
  Request req;
  for (std::string_view rest = end == std::string_view::npos ? "" : input.substr(end + 1);
       !rest.empty();) {
    const std::size_t lineEnd = rest.find('\n');
    req.Headers.push_back({"Cookie", std::string(rest.substr(0, lineEnd))});
    rest = lineEnd == std::string_view::npos ? "" : rest.substr(lineEnd + 1);
  }

  const std::int64_t now = nowUnix();
  if (const auto value = cookieValue(req, cookie.Name)) {
    for (const char c : *value) check(isCookieOctet(c), "cookie values hold cookie octets only");
  }
  if (const auto session = getSession(cookie, req, now)) {
    check(session->Username.find('|') == std::string::npos,
          "an accepted session names a user without |");
  }

  // The issued cookie goes first, as a browser sends the most specific cookie first.
  Response res;
  setSession(cookie, res, user);
  check(res.Headers.size() == 1, "a session sets one cookie");
  const std::string& set = res.Headers.front().Value;
  const std::string issued = set.substr(0, set.find(';'));
  Request withIssued = req;
  withIssued.Headers.insert(withIssued.Headers.begin(), {"Cookie", issued});
  const bool representable = user.find('|') == std::string::npos;
  const auto issuedSession = getSession(cookie, withIssued, now);
  // setSession reads the clock itself, which may have moved on by a second.
  check(representable ? issuedSession && issuedSession->Username == user &&
                            issuedSession->IssuedAt >= now && issuedSession->IssuedAt <= now + 1
                      : !issuedSession,
        "an issued session names its user and when it was issued");
  check(!getSession(cookie, withIssued, now + kSessionSeconds + 2),
        "an issued session ends after a day");
  return 0;
}
