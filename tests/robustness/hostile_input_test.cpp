// Hostile input through the real binary's pages: markup and quote probes put into every field that
// is shown again come back escaped exactly once wherever they are shown, and cookies that were
// forged, expired or tampered with are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/crypto.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

constexpr const char* kPassword = "hostile-test-pw";

// No probe may hold a "]", because expectShownEscapedOnce cuts the shown text at the first one.
// The probes that already look like entities catch a page that leaves "&" alone: "&amp;" put out
// raw reads back as "&", which is not the probe.
const std::vector<std::string> kProbes = {
    "<script>x</script>", "\"><img src=x>", "'", "&amp;", "</td>", "' onmouseover='x", "&#39;<b>",
};

// Where a probe goes. Each field wraps it as "Q<tag>[probe]", so every place that shows it can be
// found and cut out of a page.
struct Field {
  // Distinct for each field, so that a search for "Qr[" finds the reason and not the added reason
  // "Qs[" on the same page.
  char Tag;
  std::string What;
};
const Field kAdminName{'a', "first account name"};
const Field kUserName{'u', "created user name"};
const Field kReportName{'n', "reported name"};
const Field kReason{'r', "reason"};
const Field kReasonAdded{'s', "added reason"};
const Field kSearch{'q', "search text"};
const Field kMsg{'m', "login message"};

// The result is raw text. Callers pass it through formEncoded before it goes into a form or a
// query, while ADMIN_USER takes it as it is. The probe "'" in the user name gives "Qu[']".
std::string wrapped(const Field& f, const std::string& probe) {
  return std::string("Q") + f.Tag + "[" + probe + "]";
}

// One round of HTML unescaping; nullopt when text holds a character that escaping must have
// replaced, or an "&" that starts no entity. By hand, because a decoder would accept exactly what
// this must refuse.
std::optional<std::string> unescapeOnce(std::string_view text) {
  // The spellings accepted for the five characters. No entry is the start of another, so their
  // order does not matter. An entity that is not listed makes the result nullopt.
  static const std::vector<std::pair<std::string_view, char>> kEntities = {
      {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},    {"&quot;", '"'}, {"&#34;", '"'},
      {"&#x22;", '"'}, {"&#39;", '\''}, {"&#x27;", '\''}, {"&apos;", '\''}};
  std::string out;
  while (!text.empty()) {
    const char c = text.front();
    // A raw quote is refused even in plain text, where it would do no harm, so one rule serves
    // attributes and element content alike.
    if (c == '<' || c == '>' || c == '"' || c == '\'') return std::nullopt;
    if (c != '&') {
      out += c;
      text.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto& [entity, plain] : kEntities) {
      if (text.starts_with(entity)) {
        out += plain;
        text.remove_prefix(entity.size());
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return out;
}

// Checks every place the page shows the field: each must be the probe escaped exactly once, and
// there must be at least one.
void expectShownEscapedOnce(const std::string& page, const std::string& pageName, const Field& f,
                            const std::string& probe) {
  const std::string open = std::string("Q") + f.Tag + "[";
  int shown = 0;
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    const std::size_t close = page.find(']', from);
    ASSERT_NE(close, std::string::npos) << pageName << ": " << f.What << " runs on";
    const std::string shownText = page.substr(from, close - from);
    // A nullopt equals no string, so text with a raw character or an unknown entity fails here
    // just as doubly escaped text does.
    EXPECT_EQ(unescapeOnce(shownText), probe)
        << pageName << " shows " << f.What << " as " << shownText;
    ++shown;
  }
  // Without this, a page that dropped the field or changed its "Q<tag>[" mark would pass with
  // nothing checked.
  EXPECT_GT(shown, 0) << pageName << " does not show " << f.What;
}

// An empty cookie sends no Cookie header at all, which is how the pages are read without a
// session. A wrong status is recorded but the body is still returned, so the caller's checks run
// on it too.
std::string bodyOf(HTTPClient& client, const std::string& target, const std::string& cookie) {
  const ClientResponse res = client.get(
      target, cookie.empty() ? std::vector<Header>{} : std::vector<Header>{{"Cookie", cookie}});
  EXPECT_EQ(res.Status, 200u) << target;
  return res.Body;
}

}  // namespace

// Each probe gets a server of its own, since the first account's name is itself a probe and is set
// at the start. The writes come first and the pages are read afterwards, when all the stored
// fields are there to be shown.
TEST(HostileInput, EveryShownFieldComesBackEscapedExactlyOnce) {
  for (const std::string& probe : kProbes) {
    SCOPED_TRACE("probe " + probe);
    const std::string admin = wrapped(kAdminName, probe);
    const std::string user = wrapped(kUserName, probe);
    const std::string name = wrapped(kReportName, probe);
    ServerProcess server({.Env = {{"ADMIN_USER", admin}, {"ADMIN_PASS", kPassword}}});
    ASSERT_TRUE(server.start()) << server.stderrText();
    HTTPClient client(server.port());

    // The first account is named on the login page until the next start.
    const std::string login = bodyOf(client, "/login", "");
    expectShownEscapedOnce(login, "login page", kAdminName, probe);
    expectShownEscapedOnce(bodyOf(client, "/login?msg=" + formEncoded(wrapped(kMsg, probe)), ""),
                           "login page", kMsg, probe);

    const std::string adminCookie = loginCookie(client, admin, kPassword);
    ASSERT_FALSE(adminCookie.empty());
    const std::vector<Header> asAdmin = {{"Cookie", adminCookie}};
    // The status is asserted because the pages below can show the field only if the write went
    // through. The password goes in unencoded, as its letters and hyphens mean the same in a form.
    ASSERT_EQ(client
                  .postForm("/users/create",
                            "username=" + formEncoded(user) + "&password=" + kPassword, asAdmin)
                  .Status,
              302u);
    ASSERT_EQ(client
                  .postForm("/report",
                            "name=" + formEncoded(name) +
                                "&reason=" + formEncoded(wrapped(kReason, probe)),
                            asAdmin)
                  .Status,
              302u);
    const std::string userCookie = loginCookie(client, user, kPassword);
    ASSERT_FALSE(userCookie.empty());
    const std::vector<Header> asUser = {{"Cookie", userCookie}};
    // The report posted above is the first on this server, so its id is 1.
    ASSERT_EQ(client.postForm("/confirm", "id=1", asUser).Status, 302u);
    ASSERT_EQ(client
                  .postForm("/reasons/add",
                            "id=1&text=" + formEncoded(wrapped(kReasonAdded, probe)), asUser)
                  .Status,
              302u);

    const std::string dashboard = bodyOf(client, "/", adminCookie);
    for (const Field& f : {kAdminName, kUserName, kReportName, kReason, kReasonAdded}) {
      expectShownEscapedOnce(dashboard, "dashboard", f, probe);
    }
    // No stored field has the tag "q", so a hit for it can only be the query shown again.
    const std::string search = "?q=" + formEncoded(wrapped(kSearch, probe));
    expectShownEscapedOnce(bodyOf(client, "/" + search, adminCookie), "dashboard search", kSearch,
                           probe);
    // Searching for the whole wrapped name puts the tag "n" into the query as well, so an echoed
    // query is checked along with the result. The reason is not in the query and shows only if the
    // report itself was found.
    const std::string found = bodyOf(client, "/?q=" + formEncoded(name), adminCookie);
    expectShownEscapedOnce(found, "dashboard search", kReportName, probe);
    expectShownEscapedOnce(found, "dashboard search", kReason, probe);

    const std::string publicPage = bodyOf(client, "/public", "");
    expectShownEscapedOnce(publicPage, "public page", kReportName, probe);
    expectShownEscapedOnce(bodyOf(client, "/public" + search, ""), "public search", kSearch, probe);
    expectShownEscapedOnce(bodyOf(client, "/public?q=" + formEncoded(name), ""), "public search",
                           kReportName, probe);

    const std::string audit = bodyOf(client, "/audit", userCookie);
    for (const Field& f : {kAdminName, kUserName, kReportName}) {
      expectShownEscapedOnce(audit, "audit page", f, probe);
    }
    const std::string users = bodyOf(client, "/users", adminCookie);
    expectShownEscapedOnce(users, "users page", kAdminName, probe);
    expectShownEscapedOnce(users, "users page", kUserName, probe);
    expectShownEscapedOnce(bodyOf(client, "/me", userCookie), "own password page", kUserName,
                           probe);
    // Stops at the first probe that fails, including failures inside the helpers, which do not end
    // the test by themselves.
    if (HasFailure()) return;
  }
}

TEST(HostileInput, ForgedExpiredAndTamperedCookiesAreRefused) {
  // Given to the server as APP_SECRET, so the test can sign payloads itself and reach the checks
  // that come after the signature.
  const std::string key = "hostile-cookie-key";
  ServerProcess server(
      {.Env = {{"ADMIN_USER", "admin"}, {"ADMIN_PASS", kPassword}, {"APP_SECRET", key}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  const std::string valid = loginCookie(client, "admin", kPassword);
  ASSERT_FALSE(valid.empty());
  ASSERT_EQ(client.get("/", {{"Cookie", valid}}).Status, 200u);
  // Taken after the login, so that whatever the login writes is already in it and a later
  // difference comes from the refused cookies.
  const std::string before = server.dataFileText();

  // An hour ahead, so the cases using it cannot be refused for their age instead of the defect
  // they name.
  const std::int64_t later = std::time(nullptr) + 3600;
  // The signature covers the payload before it is Base64 encoded. Signing the encoded form would
  // make the cases with the right key fail for a bad signature and no longer test expiry, shape or
  // user.
  auto cookie = [](const std::string& payload, const std::string& signingKey) {
    return "session=" + base64Encode(payload) + "." + base64Encode(hmacSHA256(signingKey, payload));
  };
  // The first "=" ends the cookie's name; later ones are Base64 padding. Likewise the first "."
  // ends the payload, as Base64 has no dot.
  const std::string value = valid.substr(valid.find('=') + 1);
  const std::string signature = value.substr(value.find('.') + 1);
  std::string lastCharChanged = valid;
  // The 32 bytes of an HMAC-SHA256 take 43 characters and one "=", so this is character 43. Its
  // two lowest bits are spare: "E" turned into "D" changes the decoded bytes, while "0" turned
  // into "1" changes only spare bits and must be refused all the same.
  lastCharChanged[lastCharChanged.size() - 2] ^= 1;  // the last before the "=" padding
  const struct {
    std::string What, Cookie;
  } cases[] = {
      {"signed with another key", cookie("admin|" + std::to_string(later), "other-key")},
      {"expired a second ago", cookie("admin|" + std::to_string(std::time(nullptr) - 1), key)},
      {"expiry not a number", cookie("admin|soon", key)},
      {"three pieces", cookie("admin|" + std::to_string(later) + "|x", key)},
      {"user that does not exist", cookie("niemand|" + std::to_string(later), key)},
      {"name changed, signature kept",
       "session=" + base64Encode("admin2|" + std::to_string(later)) + "." + signature},
      {"expiry moved, signature kept",
       "session=" + base64Encode("admin|" + std::to_string(later + std::int64_t{86400} * 365)) +
           "." + signature},
      {"signature changed", lastCharChanged},
      {"signature cut", valid.substr(0, valid.size() - 4)},
      {"bytes after the signature", valid + "AA"},
      {"no signature", "session=" + base64Encode("admin|" + std::to_string(later))},
      {"payload not Base64", "session=@@@." + signature},
      {"under another name", "sessionx" + valid.substr(valid.find('='))},
  };
  for (const auto& c : cases) {
    // The POST would add a report if its cookie were taken, which the comparison of the data file
    // at the end would show.
    for (const std::string method : {"GET", "POST"}) {
      const ClientResponse res = method == "GET" ? client.get("/", {{"Cookie", c.Cookie}})
                                                 : client.postForm("/report", "name=durchgerutscht",
                                                                   {{"Cookie", c.Cookie}});
      EXPECT_EQ(res.Status, 302u) << c.What << " " << method;
      // The status alone proves nothing for the POST, since a report that is accepted is answered
      // with 302 too. Only the target tells them apart.
      EXPECT_EQ(res.header("Location"), "/login") << c.What << " " << method;
    }
  }
  EXPECT_EQ(server.dataFileText(), before);
}
