#include "auth/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/crypto.h"
#include "config.h"
#include "support/requests.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

namespace {

constexpr std::int64_t kNow = 1700000000;

class SessionTest : public StoreTest {};

std::string signedValue(const std::string& payload) {
  return base64Encode(payload) + "." + sign(payload);
}

Request withCookieHeader(std::string cookieHeader) {
  Request req = makeRequest("GET", "/");
  req.Headers.push_back({"Cookie", std::move(cookieHeader)});
  return req;
}

std::string setCookieOf(const Response& res) {
  EXPECT_EQ(res.Headers.size(), 1u);
  return res.Headers.empty() ? std::string() : res.Headers[0].Name + ": " + res.Headers[0].Value;
}

}  // namespace

TEST_F(SessionTest, SignIsBase64OfHmacUnderSecretKey) {
  // python3 -c "import hmac,hashlib,base64; print(base64.b64encode(hmac.new(b'test-secret-key',
  //   b'anna|1700000000', hashlib.sha256).digest()).decode())"
  EXPECT_EQ(sign("anna|1700000000"), "m+XKaGE/rAy1BjhNFm7KTQNkSjUJx4iBJro2LUx3/+I=");
}

TEST_F(SessionTest, JudgesCookieValues) {
  const std::string valid = signedValue("anna|1700000000");
  std::string lastCharChanged = valid;
  lastCharChanged.back() = lastCharChanged.back() == '=' ? 'A' : '=';
  std::string sigCharChanged = valid;
  sigCharChanged[valid.size() - 2] = sigCharChanged[valid.size() - 2] == 'A' ? 'B' : 'A';
  std::string unpadded = base64Encode("bob|1700000000");
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  const struct {
    const char* what;
    std::string cookie;
    std::optional<std::string> user;
  } cases[] = {
      {"valid", "session=" + valid, "anna"},
      {"valid at exactly the expiry", "session=" + signedValue("anna|1700000000"), "anna"},
      {"expired by one second", "session=" + signedValue("anna|1699999999"), std::nullopt},
      {"last character of signature changed", "session=" + lastCharChanged, std::nullopt},
      {"signature character changed", "session=" + sigCharChanged, std::nullopt},
      {"signature missing", "session=" + base64Encode("anna|1700000000") + ".", std::nullopt},
      {"no dot", "session=" + base64Encode("anna|1700000000") + sign("anna|1700000000"),
       std::nullopt},
      {"payload not Base64", "session=YW5u*." + sign("anna|1700000000"), std::nullopt},
      {"payload unpadded", "session=" + unpadded + "." + sign("bob|1700000000"), std::nullopt},
      {"payload padded", "session=" + signedValue("bob|1700000000"), "bob"},
      {"payload without bar", "session=" + signedValue("anna1700000000"), std::nullopt},
      {"bar in the name", "session=" + signedValue("an|na|1700000000"), std::nullopt},
      {"dot in the name", "session=" + signedValue("a.n.na|1700000000"), "a.n.na"},
      {"empty name", "session=" + signedValue("|1700000000"), ""},
      {"expiry not a number", "session=" + signedValue("anna|17000000000x"), std::nullopt},
      {"expiry empty", "session=" + signedValue("anna|"), std::nullopt},
      {"expiry with plus sign", "session=" + signedValue("anna|+1700000000"), "anna"},
      {"expiry far beyond the range", "session=" + signedValue("anna|99999999999999999999999"),
       "anna"},
      {"expiry at the largest value", "session=" + signedValue("anna|9223372036854775807"), "anna"},
      {"negative expiry beyond the range",
       "session=" + signedValue("anna|-99999999999999999999999"), std::nullopt},
      {"made-up signature", "session=" + base64Encode("anna|1700000000") + ".AAAA", std::nullopt},
      {"other cookie name", "sessionx=" + valid, std::nullopt},
      {"among other cookies", "a=b; session=" + valid + "; c=d", "anna"},
      {"first of two counts", "session=bad; session=" + valid, std::nullopt},
      {"no cookie", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getSession(withCookieHeader(c.cookie), kNow), c.user) << c.what;
  }
}

TEST_F(SessionTest, IssuedCookieLastsExactlyOneDay) {
  const std::int64_t before = nowUnix();
  Response res;
  setSession(res, "anna");
  const std::int64_t after = nowUnix();
  const std::string header = setCookieOf(res);
  const std::string prefix = "Set-Cookie: session=";
  const std::string suffix = "; Path=/; HttpOnly; SameSite=Lax";
  ASSERT_EQ(header.rfind(prefix, 0), 0u) << header;
  ASSERT_GT(header.size(), prefix.size() + suffix.size()) << header;
  ASSERT_EQ(header.substr(header.size() - suffix.size()), suffix) << header;

  const std::string value =
      header.substr(prefix.size(), header.size() - prefix.size() - suffix.size());
  const std::optional<std::string> payload = base64Decode(value.substr(0, value.find('.')));
  ASSERT_TRUE(payload.has_value()) << value;
  ASSERT_EQ(payload->rfind("anna|", 0), 0u) << *payload;
  const std::int64_t expiry = std::stoll(payload->substr(5));
  EXPECT_GE(expiry, before + 86400);
  EXPECT_LE(expiry, after + 86400);
  EXPECT_EQ(value, signedValue(*payload));

  const Request req = withCookieHeader("session=" + value);
  EXPECT_EQ(getSession(req, expiry), "anna");
  EXPECT_EQ(getSession(req, expiry + 1), std::nullopt);
  EXPECT_EQ(getSession(req), "anna");
}

TEST_F(SessionTest, ClearingCookieHeaderIsExact) {
  Response res;
  clearSession(res);
  EXPECT_EQ(setCookieOf(res),
            "Set-Cookie: session=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");

  cookieName = "pellomar_sid";
  Response renamed;
  clearSession(renamed);
  EXPECT_EQ(setCookieOf(renamed),
            "Set-Cookie: pellomar_sid=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST_F(SessionTest, CookieNameAndKeyDecide) {
  cookieName = "sid";
  Response res;
  setSession(res, "anna");
  ASSERT_EQ(setCookieOf(res).rfind("Set-Cookie: sid=", 0), 0u);
  const Request req = withSession(makeRequest("GET", "/"), "anna");
  EXPECT_EQ(getSession(req), "anna");

  // A restart without APP_SECRET draws a new key.
  secretKey = "another-key";
  EXPECT_EQ(getSession(req), std::nullopt);
}

TEST(CookieName, OnlyHttpTokensAreValid) {
  for (const char* name : {"session", "a", "S-1.x_y~z", "!#$%&'*+^`|"}) {
    EXPECT_TRUE(isValidCookieName(name)) << name;
  }
  for (const char* name : {"", "my session", "a=b", "a;b", "a,b", "a\"b", "(a)", "a/b", "a:b",
                           "a\tb", "a\x7f", "ä", "a@b", "[a]", "{a}", "a?b", "a\\b"}) {
    EXPECT_FALSE(isValidCookieName(name)) << name;
  }
}
