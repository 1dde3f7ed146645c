#include "server/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

Request withBody(std::string contentType, std::string body, std::string query = "") {
  Request req;
  req.Method = "POST";
  req.Path = "/";
  req.RawQuery = std::move(query);
  // An empty type leaves the header out altogether, so those cases test a request without a
  // Content-Type and not one with an empty value.
  if (!contentType.empty()) req.Headers.push_back({"Content-Type", std::move(contentType)});
  req.Body = std::move(body);
  return req;
}

// Keeps order, repeats and empty values visible, as in "[a=][a=2]"; an empty list gives an empty
// text.
std::string describe(const std::vector<Param>& params) {
  std::string out;
  for (const Param& p : params) out += "[" + p.Name + "=" + p.Value + "]";
  return out;
}

TEST(Multipart, ReadsNamedFieldsAndRefusesBrokenBodies) {
  const struct {
    std::string what, contentType, body;
    std::optional<std::string> want;  // nullopt: refused
  } cases[] = {
      {"two fields", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nbob\r\n"
       "--XyZ\r\nContent-Disposition: form-data; "
       "name=\"reason\"\r\n\r\nzwei\r\nZeilen\r\n--XyZ--\r\n",
       "[name=bob][reason=zwei\r\nZeilen]"},
      {"a part without header lines is skipped", "multipart/form-data; boundary=b",
       "--b\r\n\r\nno name\r\n--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--b--",
       "[k=v]"},
      {"quoted boundary, preamble, epilogue, transport padding",
       "Multipart/Form-Data; charset=utf-8; boundary=\"a b:c\"",
       "ignored preamble\r\n--a b:c  \r\ncontent-disposition: form-data; name=x\r\n\r\n1\r\n"
       "--a b:c--\r\nepilogue --a b:c\r\n",
       "[x=1]"},
      {"quoted name with escaped quote and semicolon", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"a\\\"b;c\"\r\nContent-Type: "
       "text/plain\r\n\r\n"
       "ü\r\n--b--",
       "[a\"b;c=ü]"},
      {"empty value and repeated name kept in order", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n"
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n--b--",
       "[a=][a=2]"},
      {"part without name or disposition skipped", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b\r\nContent-Type: "
       "text/plain\r\n\r\ny\r\n"
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--b--",
       "[k=v]"},
      {"file part ignored", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nDATEI\r\n"
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--b--",
       "[k=v]"},
      {"a line that only starts with the boundary is content", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nx\r\n--bb\r\n--b--",
       "[k=x\r\n--bb]"},
      {"no parts at all", "multipart/form-data; boundary=b", "--b--\r\n", ""},
      {"missing boundary parameter", "multipart/form-data", "--b\r\n\r\nx\r\n--b--", std::nullopt},
      {"empty boundary", "multipart/form-data; boundary=\"\"", "--\r\n\r\n--", std::nullopt},
      {"boundary not in body", "multipart/form-data; boundary=other",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--b--", std::nullopt},
      {"missing final boundary", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv", std::nullopt},
      {"missing final boundary after a complete part", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--b\r\n", std::nullopt},
      {"header block never ends", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n--b--", std::nullopt},
      {"header line without colon", "multipart/form-data; boundary=b",
       "--b\r\nnonsense\r\n\r\nv\r\n--b--", std::nullopt},
      {"header line without name", "multipart/form-data; boundary=b",
       "--b\r\n: form-data; name=\"k\"\r\n\r\nv\r\n--b--", std::nullopt},
      {"unclosed quoted name", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\r\n\r\nv\r\n--b--", std::nullopt},
      {"value not UTF-8", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n\xff\r\n--b--", std::nullopt},
  };
  for (const auto& c : cases) {
    Request req = withBody(c.contentType, c.body);
    const Error err = parseRequestParams(req);
    if (c.want) {
      EXPECT_TRUE(err.ok()) << c.what << ": " << err.text();
      EXPECT_EQ(describe(req.BodyParams), *c.want) << c.what;
    } else {
      EXPECT_FALSE(err.ok()) << c.what << " gave " << describe(req.BodyParams);
    }
  }
}

TEST(FormValue, BodyBeforeQueryFirstValueWins) {
  // Presence decides, not content: with "a=" or a bare "a" in the body, the query's a=q is not
  // consulted and the result is empty. The query is used only when the body lacks the name or its
  // type carries no fields, as with text/plain. Within either source the first value wins.
  const struct {
    std::string what, contentType, body, query, name, want;
  } cases[] = {
      {"url-encoded body", "application/x-www-form-urlencoded", "a=1&b=2", "", "b", "2"},
      {"body wins over query", "application/x-www-form-urlencoded", "a=body", "a=query", "a",
       "body"},
      {"query when the body lacks the name", "application/x-www-form-urlencoded", "b=1", "a=q", "a",
       "q"},
      {"empty body value still wins", "application/x-www-form-urlencoded", "a=", "a=q", "a", ""},
      {"first body value wins", "application/x-www-form-urlencoded", "a=1&a=2", "", "a", "1"},
      {"first query value wins", "", "", "a=1&a=2", "a", "1"},
      {"absent is empty", "application/x-www-form-urlencoded", "a=1", "b=2", "c", ""},
      {"plus and escapes", "application/x-www-form-urlencoded; charset=UTF-8",
       "name=J%C3%BCrgen+M%C3%BCller%2B", "", "name", "Jürgen Müller+"},
      {"name is decoded too", "application/x-www-form-urlencoded", "n%61me=x", "", "name", "x"},
      {"pair without '=' has empty value", "application/x-www-form-urlencoded", "a&b=1", "a=q", "a",
       ""},
      {"empty pairs skipped", "application/x-www-form-urlencoded", "&&a=1&&", "", "a", "1"},
      {"multipart body wins over query", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nmp\r\n--b--", "a=q", "a", "mp"},
      {"other body types carry no fields", "text/plain", "a=body", "a=q", "a", "q"},
      {"no content type carries no fields", "", "a=body", "a=q", "a", "q"},
  };
  for (const auto& c : cases) {
    Request req = withBody(c.contentType, c.body, c.query);
    // ASSERT ends the table at the first refused row, since a lookup after a failed parse would
    // say nothing about precedence.
    ASSERT_TRUE(parseRequestParams(req).ok()) << c.what;
    EXPECT_EQ(formValue(req, c.name), c.want) << c.what;
  }
}

TEST(QueryValue, ReadsOnlyTheQuery) {
  // The name q stands in both places with different values, so a look into the body would show. Of
  // the query's two values the first is returned, with its plus decoded to a blank.
  Request req = withBody("application/x-www-form-urlencoded", "q=body&only=body", "q=a+b&q=2");
  ASSERT_TRUE(parseRequestParams(req).ok());
  EXPECT_EQ(queryValue(req, "q"), "a b");
  EXPECT_EQ(queryValue(req, "only"), "");
}

TEST(ParseRequestParams, RefusesBadEscapesAndInvalidUTF8) {
  // Escapes must be complete, and the bytes they decode to must be valid UTF-8. "%C3%28" passes
  // the first check but not the second: C3 opens a two-byte character and 28 cannot continue one.
  // One bad pair refuses the whole request, as in "a=1&b=%4", where the first pair is sound.
  const struct {
    std::string what, contentType, body, query;
  } cases[] = {
      {"bad escape in query", "", "", "a=%zz"},
      {"truncated escape in query", "", "", "a=1&b=%4"},
      {"bad escape in name", "", "", "%=1"},
      {"bad escape in body", "application/x-www-form-urlencoded", "a=100%", ""},
      {"query value not UTF-8", "", "", "a=%ff"},
      {"query name not UTF-8", "", "", "%c3=1"},
      {"body value not UTF-8", "application/x-www-form-urlencoded", "a=%C3%28", ""},
  };
  for (const auto& c : cases) {
    Request req = withBody(c.contentType, c.body, c.query);
    EXPECT_FALSE(parseRequestParams(req).ok()) << c.what;
  }
}

TEST(CookieValue, FirstValidCookieOfThatNameOverAllLines) {
  // nullopt means no usable cookie, which differs from a cookie with an empty value. A value with
  // an inner blank, a comma or a backslash is passed over and the search goes on, so "session=a b;
  // session=ok" gives ok. Blanks around a pair are dropped, but one before the equals sign spoils
  // the name, as in "session =z". Only the first equals sign separates, so the quoted "q.v=" keeps
  // its own.
  const struct {
    std::string what;
    std::vector<std::string> lines;
    std::optional<std::string> want;
  } cases[] = {
      {"single", {"session=abc"}, "abc"},
      {"among others with blanks", {"a=1;  session=abc ; b=2"}, "abc"},
      {"first of two", {"session=one; session=two"}, "one"},
      {"over several lines", {"a=1", "session=two"}, "two"},
      {"quotes stripped", {"session=\"q.v=\""}, "q.v="},
      {"empty value", {"session="}, ""},
      {"name must match exactly", {"Session=x; sessionx=y; session =z"}, std::nullopt},
      {"invalid value skipped for a later one", {"session=a b; session=ok"}, "ok"},
      {"value with comma or backslash skipped", {"session=a,b", "session=a\\b"}, std::nullopt},
      {"none", {}, std::nullopt},
      {"pair without '='", {"session"}, std::nullopt},
  };
  for (const auto& c : cases) {
    Request req;
    for (const std::string& line : c.lines) req.Headers.push_back({"Cookie", line});
    // Added to every row, so the rows that expect nullopt also prove that a Set-Cookie header is
    // not taken for a cookie of the request.
    req.Headers.push_back({"Set-Cookie", "session=not-a-request-cookie"});
    EXPECT_EQ(cookieValue(req, "session"), c.want) << c.what;
  }
}

}  // namespace
