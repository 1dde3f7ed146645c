// The request reader on any bytes, fed in pieces whose sizes the input's first bytes choose.
// Each request is either taken whole or the bytes are refused with a 4xx, after which nothing is
// read; the pieces change nothing; every request taken keeps the bounds and the framing rules;
// and a request taken, written out again with a length, reads back as exactly one request.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "server/request_reader.h"
#include "text/ascii.h"

namespace {

struct Taken {
  std::string Method, Path, RawQuery, Body;
  std::vector<Header> Headers;
  unsigned Version = 0;
  bool KeepAlive = false, Readable = false;

  bool operator==(const Taken& o) const {
    return Method == o.Method && Path == o.Path && RawQuery == o.RawQuery && Body == o.Body &&
           Version == o.Version && KeepAlive == o.KeepAlive && Readable == o.Readable &&
           std::equal(Headers.begin(), Headers.end(), o.Headers.begin(), o.Headers.end(),
                      [](const Header& a, const Header& b) {
                        return a.Name == b.Name && a.Value == b.Value;
                      });
  }
};

struct Outcome {
  std::vector<Taken> Requests;
  unsigned Refused = 0;
  bool LeftOver = false;  // bytes held that no request took when the input ended
  // Whether the bytes ended with a request begun and neither taken nor refused.
  bool undecided() const { return Refused == 0 && LeftOver; }
};

// The same requests, and the same end unless one reading ended before it could tell: an error
// in a header whose end never came may be seen early or not at all. Of two faults in the same
// bytes, which one names the refusal's status may depend on what had arrived.
bool sameReading(const Outcome& a, const Outcome& b) {
  return a.Requests == b.Requests &&
         (((a.Refused != 0) == (b.Refused != 0) && a.LeftOver == b.LeftOver) || a.undecided() ||
          b.undecided());
}

const ServerLimits kLimits;

// pieces gives the size of each read (at least 1); the reader's room bounds it too.
template <class Pieces>
Outcome readAll(std::string_view bytes, Pieces pieces) {
  RequestReader reader(kLimits);
  Outcome out;
  reader.begin();
  for (;;) {
    const ReadStep step = reader.next();
    switch (step.What) {
      case ReadStep::Kind::Refuse:
        check(step.Status >= 400 && step.Status < 500, "a refusal is a 4xx");
        out.Refused = step.Status;
        return out;
      case ReadStep::Kind::Continue: continue;
      case ReadStep::Kind::Request: {
        ReadRequest r = reader.take();
        out.Requests.push_back({r.Req.Method, r.Req.Path, r.Req.RawQuery, r.Req.Body, r.Req.Headers,
                                r.Version, r.KeepAlive, r.Readable});
        reader.begin();
        continue;
      }
      case ReadStep::Kind::NeedMore: break;
    }
    if (bytes.empty()) {
      out.LeftOver = reader.holdsBytes();
      return out;
    }
    const std::span<char> space = reader.space();
    check(!space.empty(), "a reader that needs more has room for it");
    const std::size_t n = std::min({space.size(), pieces(), bytes.size()});
    std::memcpy(space.data(), bytes.data(), n);
    reader.commit(n);
    bytes.remove_prefix(n);
  }
}

std::size_t count(const std::vector<Header>& headers, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(),
                    [&](const Header& h) { return equalsNoCaseASCII(h.Name, name); }));
}

void checkTaken(const Taken& t) {
  check(t.Body.size() <= kLimits.MaxBodyBytes, "a body keeps its bound");
  if (!t.Readable) return;
  check(t.Headers.size() <= kLimits.MaxHeaderFields, "the header lines keep their bound");
  check(count(t.Headers, "Host") == 1 || (t.Version < 11 && count(t.Headers, "Host") == 0),
        "one Host line, and one in HTTP/1.1");
  check(count(t.Headers, "Content-Length") <= 1, "one length at most");
  check(count(t.Headers, "Content-Length") == 0 || count(t.Headers, "Transfer-Encoding") == 0,
        "never a length beside a coding");

  // Written out again with its body's length, it is one request and leaves no byte over.
  std::string again = t.Method + " / HTTP/1.1\r\n";
  for (const Header& h : t.Headers) {
    if (!equalsNoCaseASCII(h.Name, "Content-Length") &&
        !equalsNoCaseASCII(h.Name, "Transfer-Encoding")) {
      again += h.Name + ": " + h.Value + "\r\n";
    }
  }
  if (t.Version < 11 && count(t.Headers, "Host") == 0) again += "Host: x\r\n";
  again += "Content-Length: " + std::to_string(t.Body.size()) + "\r\n\r\n" + t.Body;
  const Outcome read = readAll(again, [] { return std::size_t{1} << 20; });
  if (read.Refused != 0) return;  // the longer lines can exceed the header bound
  check(read.Requests.size() == 1 && !read.LeftOver, "a request written again is one request");
  check(read.Requests[0].Method == t.Method && read.Requests[0].Body == t.Body,
        "a request written again has its method and body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes choose the pieces: a cycle of sizes from 1 to 64.
  const std::uint8_t sizes[4] = {data[0], data[1], data[2], data[3]};
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

  const Outcome whole = readAll(bytes, [] { return std::size_t{1} << 20; });
  std::size_t turn = 0;
  const Outcome pieces = readAll(bytes, [&] { return std::size_t{sizes[turn++ % 4] % 64u} + 1; });
  check(sameReading(whole, pieces), "the pieces the bytes come in change nothing");
  for (const Taken& t : whole.Requests) checkTaken(t);
  return 0;
}
