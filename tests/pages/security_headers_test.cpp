// The content policy against the bytes the pages really send: every inline style block and
// event handler of every page is allowed by its hash, and the policy allows nothing else.
#include "pages/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "routes.h"
#include "store/users.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The hashes ('sha256-...') that the policy's directive lists.
std::set<std::string> hashesOf(const std::string& policy, const std::string& directive) {
  std::set<std::string> hashes;
  const std::size_t start = policy.find(directive + " ");
  if (start == std::string::npos) return hashes;
  const std::string list = policy.substr(start, policy.find(';', start) - start);
  static const std::regex kHash("'sha256-[A-Za-z0-9+/=]+'");
  for (std::sregex_iterator it(list.begin(), list.end(), kHash), end; it != end; ++it) {
    hashes.insert(it->str());
  }
  return hashes;
}

// Inline texts of a page: the contents of its style blocks, or the values of its on...
// attributes (as the browser hashes them, so a character reference in one would be an error).
std::vector<std::string> inlineTexts(const std::string& html, const std::regex& pattern) {
  std::vector<std::string> texts;
  for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it) {
    texts.push_back((*it)[1].str());
  }
  return texts;
}

class SecurityHeadersTest : public AppTest {};

TEST(InlineHash, IsTheBase64OfTheSHA256OfTheUTF8Bytes) {
  // As `printf %s "..." | openssl dgst -sha256 -binary | base64` gives it.
  EXPECT_EQ(inlineHash("return confirm('Grund löschen?')"),
            "'sha256-gY9SD0OK2WjOeMI9Zl+3RRR/SNVnP9KaCg1L9BNt4oQ='");
}

TEST_F(SecurityHeadersTest, EveryInlineStyleAndHandlerOfEveryPageIsAllowedAndNothingElse) {
  ASSERT_TRUE(createUser(store(), "admin", "pw", true).ok());
  ASSERT_TRUE(createUser(store(), "bob", "pw", false).ok());
  // A report with a reason, so that the admin's dashboard shows every dialog of its rows.
  Request report = withSession(
      app().Cookie, makeRequest("POST", "/report", {{"name", "x"}, {"reason", "y"}}), "bob");
  ASSERT_EQ(routed(app(), report).Status, 302u);

  std::set<std::string> styles;
  std::set<std::string> handlers;
  const struct {
    std::string target, user;
  } pages[] = {{"/login", ""},      {"/public", ""},     {"/", "admin"}, {"/", "bob"},
               {"/audit", "admin"}, {"/users", "admin"}, {"/me", "bob"}};
  static const std::regex kStyleBlock("<style>([^<]*)</style>");
  static const std::regex kHandler(" on[a-z]+=\"([^\"]*)\"");
  for (const auto& p : pages) {
    const Response res = routeAs(app(), p.user, "GET", p.target);
    ASSERT_EQ(res.Status, 200u) << p.target << " as " << p.user;
    const std::string html(res.body());
    for (const std::string& css : inlineTexts(html, kStyleBlock)) styles.insert(inlineHash(css));
    for (const std::string& js : inlineTexts(html, kHandler)) {
      EXPECT_THAT(js, Not(HasSubstr("&"))) << p.target;
      handlers.insert(inlineHash(js));
    }
    EXPECT_THAT(html, Not(HasSubstr("<script"))) << p.target;
    EXPECT_THAT(html, Not(HasSubstr(" style="))) << p.target;
  }

  const std::string policy = contentSecurityPolicy();
  EXPECT_EQ(styles.size(), 1u) << "one stylesheet for every page";
  EXPECT_EQ(hashesOf(policy, "style-src"), styles) << policy;
  EXPECT_EQ(handlers.size(), 4u) << "the four confirmation dialogs";
  EXPECT_EQ(hashesOf(policy, "script-src"), handlers) << policy;
}

TEST(SecurityHeaders, APolicyOfNothingButWhatThePagesUse) {
  const std::string policy = contentSecurityPolicy();
  EXPECT_THAT(policy, testing::StartsWith("default-src 'none'; style-src 'sha256-"));
  EXPECT_THAT(policy, HasSubstr("; script-src 'unsafe-hashes' 'sha256-"));
  EXPECT_THAT(policy,
              testing::EndsWith("; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"));
  EXPECT_THAT(policy, Not(HasSubstr("unsafe-inline")));
  EXPECT_THAT(policy, Not(HasSubstr("unsafe-eval")));

  const std::vector<Header> headers = securityHeaders();
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].Name, "Content-Security-Policy");
  EXPECT_EQ(headers[0].Value, policy);
  EXPECT_EQ(headers[1].Name, "X-Content-Type-Options");
  EXPECT_EQ(headers[1].Value, "nosniff");
  EXPECT_EQ(headers[2].Name, "Referrer-Policy");
  EXPECT_EQ(headers[2].Value, "same-origin");
}

}  // namespace
