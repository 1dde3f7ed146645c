// The request reader on bytes alone: where one request ends and the next begins, wherever the
// bytes are split, and what it refuses.
#include "server/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
  std::vector<std::string> Requests;  // "METHOD path body" of each request taken
  unsigned Refused = 0;               // the status that ended the bytes, or 0
  bool ContinueAsked = false;
};

// Feeds bytes in pieces of at most piece bytes, as reads from a socket would bring them.
Outcome readAll(std::string_view bytes, std::size_t piece, const ServerLimits& limits = {}) {
  RequestReader reader(limits);
  Outcome out;
  reader.begin();
  for (;;) {
    const ReadStep step = reader.next();
    if (step.What == ReadStep::Kind::Refuse) {
      out.Refused = step.Status;
      return out;
    }
    if (step.What == ReadStep::Kind::Continue) {
      out.ContinueAsked = true;
      continue;
    }
    if (step.What == ReadStep::Kind::Request) {
      const ReadRequest r = reader.take();
      out.Requests.push_back(r.Req.Method + " " + r.Req.Path + " " + r.Req.Body);
      reader.begin();
      continue;
    }
    if (bytes.empty()) return out;
    const std::span<char> space = reader.space();
    EXPECT_FALSE(space.empty());
    const std::size_t n = std::min({space.size(), piece, bytes.size()});
    std::memcpy(space.data(), bytes.data(), n);
    reader.commit(n);
    bytes.remove_prefix(n);
  }
}

TEST(RequestReader, FindsEveryRequestAndItsEndWhereverTheBytesAreSplit) {
  const struct {
    std::string what, bytes;
    std::vector<std::string> requests;
    unsigned refused;
  } cases[] = {
      {"pipelined with a length and chunked",
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
       "GET /b HTTP/1.1\r\nHost: x\r\n\r\n"
       "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nde\r\n0\r\n\r\n",
       {"POST /a abc", "GET /b ", "POST /c de"},
       0},
      {"a smuggled request behind a coding that is not chunked",
       "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /s HTTP/1.1\r\n\r\n",
       {},
       400},
      {"a length beside chunked",
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\nGET /s HTTP/1.1\r\nHost: x\r\n\r\n",
       {},
       400},
      {"a request after a good one, refused on its own",
       "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\nHost: x\n\n",
       {"GET /a "},
       400},
      {"a body over the bound",
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 16385\r\n\r\n",
       {},
       413},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      const Outcome out = readAll(c.bytes, piece);
      EXPECT_EQ(out.Requests, c.requests) << c.what << ", pieces of " << piece;
      EXPECT_EQ(out.Refused, c.refused) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(RequestReader, AsksForContinueOnlyBeforeABodyStillToCome) {
  const std::string head =
      "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  EXPECT_TRUE(readAll(head, 4096).ContinueAsked);
  const Outcome whole = readAll(head + "ok", 4096);
  EXPECT_FALSE(whole.ContinueAsked);
  EXPECT_EQ(whole.Requests, std::vector<std::string>{"POST /a ok"});
}

// Trailer fields come after the header's checks; merged into it, they could add a second Host,
// close a kept connection or bring a cookie the header never had.
TEST(RequestReader, DropsTheTrailerOfAChunkedBody) {
  const std::string bytes =
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2\r\nde\r\n0\r\nHost: y\r\nConnection: close\r\nCookie: s=1\r\n\r\n";
  const ServerLimits limits;
  RequestReader reader(limits);
  reader.begin();
  const std::span<char> space = reader.space();
  ASSERT_GE(space.size(), bytes.size());
  std::memcpy(space.data(), bytes.data(), bytes.size());
  reader.commit(bytes.size());
  const ReadStep step = reader.next();
  ASSERT_EQ(step.What, ReadStep::Kind::Request) << step.Status;
  const ReadRequest r = reader.take();
  std::vector<std::string> fields;
  for (const Header& h : r.Req.Headers) fields.push_back(h.Name + ": " + h.Value);
  EXPECT_EQ(fields, (std::vector<std::string>{"Host: x", "Transfer-Encoding: chunked"}));
  EXPECT_EQ(r.Req.Body, "de");
  EXPECT_TRUE(r.KeepAlive);
}

// The bounds the server runs with, in the figures its documentation gives: the other cases
// measure against the setting, so a changed default would pass them.
TEST(RequestReader, TheDefaultBoundsAreTheDocumentedFigures) {
  const ServerLimits limits;
  EXPECT_EQ(limits.MaxHeaderBytes, 16u * 1024);
  EXPECT_EQ(limits.MaxHeaderFields, 100u);
  EXPECT_EQ(limits.MaxBodyBytes, 16u * 1024);
  EXPECT_EQ(limits.HeaderTimeout, std::chrono::seconds(60));
  EXPECT_EQ(limits.BodyTimeout, std::chrono::seconds(60));
  EXPECT_EQ(limits.IdleTimeout, std::chrono::seconds(75));
  EXPECT_EQ(limits.SendTimeout, std::chrono::seconds(60));
}

// The whole header, request line and empty line included, in exactly as many bytes as the
// bounds allow: the buffer must hold it and the parser take it.
TEST(RequestReader, TakesAHeaderUpToItsBoundsInAnyPieces) {
  const ServerLimits limits;
  const std::string head = "GET /a HTTP/1.1\r\nHost: x\r\nX-Pad: ";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
      const std::size_t lines = limits.MaxHeaderBytes + extra;
      const std::string bytes = head + std::string(lines - head.size() - 2, 'p') + "\r\n\r\n";
      const Outcome out = readAll(bytes, piece);
      EXPECT_EQ(out.Refused, extra == 0 ? 0u : 431u) << lines << " bytes, pieces of " << piece;
      EXPECT_EQ(out.Requests.size(), extra == 0 ? 1u : 0u)
          << lines << " bytes, pieces of " << piece;
    }
  }
}

// Feeds all of bytes to reader and returns the step that follows.
ReadStep feed(RequestReader& reader, std::string_view bytes) {
  for (;;) {
    const ReadStep step = reader.next();
    if (step.What != ReadStep::Kind::NeedMore || bytes.empty()) return step;
    const std::span<char> space = reader.space();
    const std::size_t n = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), n);
    reader.commit(n);
    bytes.remove_prefix(n);
  }
}

// A request larger than one read keeps its buffers in mappings of their own, which must go back
// to the system when it ends, however it ends; a small request must not map at all.
TEST(RequestReader, MapsOnlyALargeRequestAndGivesItBackWhenItEnds) {
  const ServerLimits limits;
  const std::size_t before = mappedRequestBytes();
  {
    RequestReader reader(limits);
    reader.begin();
    const ReadStep step =
        feed(reader, "POST /s HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
    ASSERT_EQ(step.What, ReadStep::Kind::Request);
    EXPECT_EQ(mappedRequestBytes(), before) << "a small request";
    EXPECT_EQ(reader.take().Req.Body, "abc");
  }
  const std::string body(10000, 'b');
  const std::string large = "POST /l HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(10000, 'p') +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body;
  {
    RequestReader reader(limits);
    reader.begin();
    const ReadStep step = feed(reader, std::string_view(large).substr(0, large.size() - 1));
    ASSERT_EQ(step.What, ReadStep::Kind::NeedMore);
    // The buffer held the whole header once, the parsed header holds it, and the body.
    EXPECT_GE(mappedRequestBytes() - before, 3 * body.size()) << "header and body, unfinished";
  }
  EXPECT_EQ(mappedRequestBytes(), before) << "after the connection closed mid-request";
  RequestReader reader(limits);
  reader.begin();
  ASSERT_EQ(feed(reader, large).What, ReadStep::Kind::Request);
  const ReadRequest taken = reader.take();
  reader.clear();
  EXPECT_EQ(mappedRequestBytes(), before) << "after the request was taken";
  EXPECT_EQ(taken.Req.Body, body);
}

}  // namespace
