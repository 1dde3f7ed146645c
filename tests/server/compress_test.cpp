#include "server/compress.h"

#include <gtest/gtest.h>

#include <string>

#include "support/decoded_body.h"
#include "support/requests.h"

namespace {

std::string sampleBody() {
  std::string body = "<!DOCTYPE html>\n";
  // The changing number keeps the rows from being identical, while the repeated markup still lets
  // the body shrink below a quarter.
  for (int i = 0; i < 2000; ++i)
    body += "<tr><td>name." + std::to_string(i * 7919) + "</td></tr>\n";
  // The explicit length keeps the leading NUL, at which a plain C string would end. The bytes
  // after it are one that is invalid in UTF-8 and a two-byte character.
  body += std::string("\0\xff\xc3\xbc", 4);
  return body;
}

TEST(Compress, DecodesToTheSameBytesAndIsSmaller) {
  std::string large;  // beyond 256 KiB, coded at the fast levels
  while (large.size() < (300 << 10)) large += sampleBody();
  for (const std::string& body : {std::string(), std::string("x"), sampleBody(), large}) {
    for (const Coding coding : {Coding::Gzip, Coding::Brotli}) {
      const Result<std::string> coded = compress(body, coding);
      ASSERT_TRUE(coded.ok()) << codingToken(coding);
      EXPECT_EQ(decodedBody(coded.value(), codingToken(coding)), body)
          << codingToken(coding) << " of " << body.size() << " bytes";
      // Tiny bodies cannot shrink: the gzip header and trailer alone take 18 bytes.
      if (body.size() > 1000) {
        EXPECT_LT(coded.value().size(), body.size() / 4) << codingToken(coding);
      }
    }
  }
}

TEST(EncodeForClient, CodesOnlyWholeAnswersWhoseCodingIsOpen) {
  const std::string body = sampleBody();
  Response page = htmlPage(body);
  encodeForClient(Coding::Gzip, page);
  EXPECT_EQ(responseHeader(page, "Content-Encoding"), "gzip");
  EXPECT_EQ(responseHeader(page, "Vary"), "Accept-Encoding");
  EXPECT_EQ(decodedBody(page.body(), "gzip"), body);

  Response identity = htmlPage(body);
  encodeForClient(Coding::Identity, identity);
  EXPECT_EQ(responseHeader(identity, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(identity, "Vary"), "Accept-Encoding");
  EXPECT_EQ(identity.body(), body);

  // A redirect and an answer without a body stay as they are; one its handler coded is only
  // marked, by the coding it names.
  Response moved = redirect(makeRequest("GET", "/login"), "/");
  const std::string movedBody(moved.body());
  Response empty = statusOnly(403);
  Response negotiated = htmlPage(body);
  negotiated.Coded = Coding::Identity;
  for (Response* res : {&moved, &empty, &negotiated}) encodeForClient(Coding::Gzip, *res);
  EXPECT_EQ(moved.body(), movedBody);
  EXPECT_EQ(responseHeader(moved, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(moved, "Vary"), "");
  EXPECT_EQ(empty.Body, nullptr);
  EXPECT_EQ(responseHeader(empty, "Vary"), "");
  EXPECT_EQ(negotiated.body(), body);
  EXPECT_EQ(responseHeader(negotiated, "Content-Encoding"), "");
  EXPECT_EQ(responseHeader(negotiated, "Vary"), "Accept-Encoding");
  Response coded = htmlPage("already coded");
  coded.Coded = Coding::Brotli;
  encodeForClient(Coding::Gzip, coded);
  EXPECT_EQ(coded.body(), "already coded");
  EXPECT_EQ(responseHeader(coded, "Content-Encoding"), "br");
}

}  // namespace
