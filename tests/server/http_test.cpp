#include "server/http.h"

#include <gtest/gtest.h>

#include <string>

#include "support/requests.h"

namespace {

TEST(Redirect, BodyAndContentTypeDependOnTheMethod) {
  const struct {
    std::string method;
    bool contentType;
    std::string body;
  } cases[] = {
      {"GET", true, "<a href=\"/login?msg=Ung%c3%bcltige%20Anmeldedaten&amp;x=1\">Found</a>.\n"},
      {"HEAD", true, ""},
      {"POST", false, ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.Method = c.method;
    // The target goes in with a raw ü and comes out with its two UTF-8 bytes as %c3%bc, while the
    // %20 already present stays as it is. In the GET body the ampersand is escaped for HTML as
    // well.
    const Response res = redirect(req, "/login?msg=Ungültige%20Anmeldedaten&x=1");
    EXPECT_EQ(res.Status, 302u) << c.method;
    ASSERT_FALSE(res.Headers.empty()) << c.method;
    EXPECT_EQ(res.Headers[0].Name, "Location") << c.method;
    EXPECT_EQ(res.Headers[0].Value, "/login?msg=Ung%c3%bcltige%20Anmeldedaten&x=1") << c.method;
    const bool hasType = res.Headers.size() == 2 && res.Headers[1].Name == "Content-Type" &&
                         res.Headers[1].Value == "text/html; charset=utf-8";
    EXPECT_EQ(hasType, c.contentType) << c.method;
    // No body means a null pointer, not a pointer to an empty string, yet body() must still give
    // an empty string.
    EXPECT_EQ(res.Body != nullptr, !c.body.empty()) << c.method;
    EXPECT_EQ(res.body(), c.body) << c.method;
  }
}

TEST(Request, HeaderLookupIgnoresCaseAndTakesTheFirstLine) {
  Request req;
  req.Headers = {{"X-Forwarded-For", "1.2.3.4"}, {"x-forwarded-for", "5.6.7.8"}};
  EXPECT_EQ(req.header("X-FORWARDED-FOR"), "1.2.3.4");
  // A mere prefix of a name finds nothing, which reads as an empty string.
  EXPECT_EQ(req.header("X-Forwarded"), "");
}

// A cookie name (COOKIE_NAME) and a header name must be tokens.
TEST(HTTPToken, OnlyTcharsMakeOne) {
  for (const char* name : {"session", "a", "S-1.x_y~z", "!#$%&'*+^`|"}) {
    EXPECT_TRUE(isHTTPToken(name)) << name;
  }
  for (const char* name : {"", "my session", "a=b", "a;b", "a,b", "a\"b", "(a)", "a/b", "a:b",
                           "a\tb", "a\x7f", "ä", "a@b", "[a]", "{a}", "a?b", "a\\b"}) {
    EXPECT_FALSE(isHTTPToken(name)) << name;
  }
}

}  // namespace
