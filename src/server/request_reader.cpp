// Beast's parser does the reading; the bounds it lacks (header lines, framing that RFC 9112 calls
// unsafe, bare LF) are checked here before any byte of a body is taken.
#include "server/request_reader.h"

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/form.h"
#include "text/url.h"

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;
using RequestParser = http::request_parser<http::string_body>;

// Bytes asked of the socket per read; the buffer grows from there up to its bound.
constexpr std::size_t kReadChunk = 4096;
// The empty line that ends a header, beyond the bound on its lines.
constexpr std::size_t kHeaderEnd = 2;
// Beast's own header limit is not exact (it takes a byte more when the header comes in one
// piece), so the reader counts the header's bytes itself; Beast's stays as a backstop above.
constexpr std::size_t kBeastHeaderSlack = 64;

unsigned statusForParseError(const error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// Whether bytes hold a LF without a CR before it. Beast's parser only knows CRLF and would wait
// for ever for the end of a line that ends in a bare LF, so such a line is refused at once.
bool hasBareLF(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

// The framing rules of RFC 9112 that Beast leaves to us; the status that refuses the header, or 0.
unsigned framingStatus(const RequestParser& parser) {
  const auto& msg = parser.get();
  // One Host line, and in HTTP/1.1 exactly one (section 3.2).
  const std::size_t hosts = msg.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && msg.version() >= 11)) return 400;
  // Content-Length as a single number on a single line, as nginx takes it, so that no two
  // readers of the same bytes can disagree on the body's end.
  const std::size_t lengths = msg.count(http::field::content_length);
  if (lengths > 1 ||
      (lengths == 1 && msg[http::field::content_length].find(',') != std::string_view::npos)) {
    return 400;
  }
  // A Transfer-Encoding that does not end in chunked leaves a request's body unframed, and one
  // beside a Content-Length is a smuggling attempt (section 6.3).
  if (msg.count(http::field::transfer_encoding) > 0 && (!parser.chunked() || lengths > 0)) {
    return 400;
  }
  return 0;
}

// The status that refuses a complete header before its body is read, or 0.
unsigned headerStatus(const RequestParser& parser, const ServerLimits& limits) {
  const auto& msg = parser.get();
  if (const unsigned framing = framingStatus(parser); framing != 0) return framing;
  if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) > limits.MaxHeaderFields) {
    return 431;
  }
  const std::string_view expect = msg[http::field::expect];
  if (!expect.empty() && !beast::iequals(expect, "100-continue")) return 417;
  return 0;
}

}  // namespace

struct RequestReader::State {
  explicit State(const ServerLimits& l)
      : limits(l), headerBound(l.MaxHeaderBytes + kHeaderEnd), buffer(headerBound) {}
  const ServerLimits& limits;  // outlives the reader
  const std::size_t headerBound;
  beast::flat_buffer buffer;
  std::optional<RequestParser> parser;
  std::size_t headerBytes = 0;  // taken by the parser so far, while the header is read
  bool headerChecked = false;
  bool continueSent = false;
};

RequestReader::RequestReader(const ServerLimits& limits)
    : state_(std::make_unique<State>(limits)) {}

RequestReader::~RequestReader() = default;

void RequestReader::begin() {
  State& s = *state_;
  s.parser.emplace();
  s.parser->header_limit(static_cast<std::uint32_t>(s.headerBound + kBeastHeaderSlack));
  s.parser->body_limit(s.limits.MaxBodyBytes);
  s.headerBytes = 0;
  s.headerChecked = false;
  s.continueSent = false;
}

bool RequestReader::holdsBytes() const { return state_->buffer.size() > 0; }

bool RequestReader::inBody() const { return state_->headerChecked; }

ReadStep RequestReader::next() {
  State& s = *state_;
  for (;;) {
    std::size_t used = 0;
    if (s.buffer.size() > 0) {
      const bool inHeader = !s.parser->is_header_done();
      error_code ec;
      used = s.parser->put(s.buffer.data(), ec);
      s.buffer.consume(used);
      if (ec && ec != http::error::need_more) {
        return {ReadStep::Kind::Refuse, statusForParseError(ec)};
      }
      if (inHeader) s.headerBytes += used;
    }
    // Unfinished, the header can end only beyond the bound once the bytes held reach it.
    if (s.parser->is_header_done() ? s.headerBytes > s.headerBound
                                   : s.headerBytes + s.buffer.size() >= s.headerBound) {
      return {ReadStep::Kind::Refuse, 431};
    }
    if (!s.headerChecked && s.parser->is_header_done()) {
      if (const unsigned status = headerStatus(*s.parser, s.limits); status != 0) {
        return {ReadStep::Kind::Refuse, status};
      }
      s.headerChecked = true;
    }
    if (s.parser->is_done()) return {ReadStep::Kind::Request, 0};
    if (used > 0 && s.buffer.size() > 0) continue;
    // Asked for only while none of the body has come.
    if (s.headerChecked && !s.continueSent && s.buffer.size() == 0 &&
        s.parser->get().version() >= 11 && !s.parser->get()[http::field::expect].empty()) {
      s.continueSent = true;
      return {ReadStep::Kind::Continue, 0};
    }
    // Bytes left unparsed are an incomplete header, chunk line or trailer.
    const auto held = s.buffer.cdata();
    const bool inLine = !s.parser->is_header_done() || s.parser->chunked();
    if (inLine && hasBareLF({static_cast<const char*>(held.data()), held.size()})) {
      return {ReadStep::Kind::Refuse, 400};
    }
    // A chunk line or trailer that does not end within the buffer.
    if (s.buffer.size() == s.buffer.max_size()) return {ReadStep::Kind::Refuse, 400};
    return {ReadStep::Kind::NeedMore, 0};
  }
}

std::span<char> RequestReader::space() {
  beast::flat_buffer& buffer = state_->buffer;
  const auto room = buffer.prepare(std::min(buffer.max_size() - buffer.size(), kReadChunk));
  return {static_cast<char*>(room.data()), room.size()};
}

void RequestReader::commit(std::size_t n) { state_->buffer.commit(n); }

ReadRequest RequestReader::take() {
  auto& msg = state_->parser->get();
  ReadRequest out;
  out.Version = msg.version();
  out.KeepAlive = msg.keep_alive();
  out.Head = msg.method() == http::verb::head;
  Request& req = out.Req;
  req.Method = std::string(msg.method_string());
  if (std::optional<RequestTarget> target = splitTarget(msg.target())) {
    req.Path = std::move(target->Path);
    req.RawQuery = std::move(target->RawQuery);
    req.Headers.reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& field : msg) {
      req.Headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    req.Body = std::move(msg.body());
    state_->parser.reset();  // the header's memory goes before the handler runs
    out.Readable = parseRequestParams(req).ok();
  }
  state_->parser.reset();
  return out;
}

void RequestReader::clear() {
  state_->parser.reset();
  state_->buffer.clear();
  state_->buffer.shrink_to_fit();
}

void RequestReader::shrink() {
  if (state_->buffer.size() == 0) state_->buffer.shrink_to_fit();
}
