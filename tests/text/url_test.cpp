/*
 * Checks the URL helpers with tables of inputs and expected results, covering path cleaning,
 * percent coding in both directions and the splitting of a request target. Where a helper can
 * refuse its input, nullopt stands for the refusal.
 */
#include "text/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A slash at the end is significant: "/a/b/.." gives "/a" but "/a/b/../" gives "/a/". Going above
// the root stays at "/", and only whole segments count as dots, so "..b" is kept.
TEST(CleanPath, RemovesEmptyDotAndDotDotSegments) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"/public", "/public"},
      {"/users/", "/users/"},
      {"/a//b", "/a/b"},
      {"//", "/"},
      {"/./public", "/public"},
      {"/users/..", "/"},
      {"/users/../", "/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/../..", "/"},
      {"/a/./b/./", "/a/b/"},
      {"/a/..b/c.", "/a/..b/c."},
      {"/a/...", "/a/..."},
      {"public", "/public"},
      {"/ü//ß", "/ü/ß"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << "path: " << c.in;
}

// An escape needs two hex digits: "%4" is cut short, and in "%%41" the first percent sign is
// followed by another one. Either way the whole text is refused.
TEST(PercentDecode, DecodesEscapesAndOptionallyPlus) {
  const struct {
    std::string in;
    bool plusAsSpace;
    std::optional<std::string> want;
  } cases[] = {
      {"abc", true, "abc"},        {"a+b", true, "a b"},          {"a+b", false, "a+b"},
      {"%41%62", false, "Ab"},     {"%c3%bc%C3%BC", false, "üü"}, {"%2B", true, "+"},
      {"%25", false, "%"},         {"100%", false, std::nullopt}, {"%4", false, std::nullopt},
      {"%zz", true, std::nullopt}, {"%%41", false, std::nullopt}, {"a%g1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentDecode(c.in, c.plusAsSpace), c.want)
        << "text: " << c.in << " plusAsSpace: " << c.plusAsSpace;
  }
}

// Existing escapes such as %20 stay as they are, since "%" is not escaped a second time.
TEST(EscapeNonASCII, WritesBytesOutsideASCIIAsLowerCaseHex) {
  EXPECT_EQ(escapeNonASCII("/login?msg=Ungültige%20Anmeldedaten"),
            "/login?msg=Ung%c3%bcltige%20Anmeldedaten");
  EXPECT_EQ(escapeNonASCII("/a b?x=\"y\""), "/a b?x=\"y\"");
  // Control bytes never reach a header line as they are.
  EXPECT_EQ(escapeNonASCII("/x\r\nSet-Cookie: a=b"), "/x%0d%0aSet-Cookie: a=b");
  // The explicit length is needed because the string would otherwise end at the NUL byte.
  EXPECT_EQ(escapeNonASCII(std::string("\0\x7f", 2)), "%00%7f");
}

TEST(EncodePath, ReadsBackAsTheSamePath) {
  for (const std::string path : {"/a/b", "/ü ß", "/a?b#c", "/100%", "/a+b", "/users/"}) {
    const std::string encoded = encodePath(path);
    // A raw "?" or "#" would end the path early, and a space would break the request line.
    EXPECT_EQ(encoded.find_first_of("?# "), std::string::npos) << path << " -> " << encoded;
    EXPECT_EQ(percentDecode(encoded, false), path) << path << " -> " << encoded;
  }
}

// Decoding happens before the path is judged, so an escaped NUL, a line break or invalid UTF-8 is
// refused just as "%zz" is.
TEST(SplitTarget, DecodesThePathAndKeepsTheQueryAsSent) {
  const struct {
    std::string in;
    std::optional<std::string> path;
    std::string query;
  } cases[] = {
      {"/a%20b/%C3%BC?q=a+b&x=%C3%A4", "/a b/ü", "q=a+b&x=%C3%A4"},
      {"/x%2Fy?", "/x/y", ""},
      {"http://host:8080/p?q=1", "/p", "q=1"},
      {"http://host", "/", ""},
      {"http://host?q=1", std::nullopt, ""},  // a query with no path
      {"a/b", std::nullopt, ""},
      {"*", std::nullopt, ""},
      {"/a%zz", std::nullopt, ""},
      {"/a%00b", std::nullopt, ""},
      {"/a%0d%0aSet-Cookie:x", std::nullopt, ""},
      {"/%ff", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<RequestTarget> split = splitTarget(c.in);
    // Must be an ASSERT: past it both sides are set or both are empty, which makes *c.path valid
    // below.
    ASSERT_EQ(split.has_value(), c.path.has_value()) << c.in;
    if (!split) continue;
    EXPECT_EQ(split->Path, *c.path) << c.in;
    EXPECT_EQ(split->RawQuery, c.query) << c.in;
  }
}

}  // namespace
