// Beast's parser reads; the bounds it lacks (header lines, framing RFC 9112 calls unsafe, bare LF)
// are checked here before any byte of a body is taken.
#include "server/request_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/form.h"
#include "text/url.h"

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

// Bytes a connection reads at a time: what a small request is held in.
constexpr std::size_t kReadChunk = 4096;
std::atomic<std::size_t> mapped{0};

// glibc gives a heap's memory back only from its top, so freed buffers would stay with the process
// behind small live chunks; mapped each on its own, they go back. Blocks of at most kReadChunk
// bytes, as every small request has, come from the heap. Neither the standard library nor Boost
// offers an allocator over mmap.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes <= kReadChunk) return static_cast<T*>(::operator new(bytes));
    // Populated in the one call: the kernel merges these mappings, and a fault per page would hold
    // up the other loops' faults in the same merged mapping.
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    mapped.fetch_add(bytes, std::memory_order_relaxed);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes <= kReadChunk) return ::operator delete(block);
    ::munmap(block, bytes);
    mapped.fetch_sub(bytes, std::memory_order_relaxed);
  }
  friend bool operator==(MappedAllocator /*a*/, MappedAllocator /*b*/) { return true; }
};

// All of a request's memory but the Request handed on.
using Allocator = MappedAllocator<char>;
using RequestParser =
    http::request_parser<http::basic_string_body<char, std::char_traits<char>, Allocator>,
                         Allocator>;
constexpr std::size_t kHeaderEnd = 2;  // the empty line, beyond the bound on the header's lines
// Beast's header limit is not exact, so the reader counts itself; Beast's is a backstop above.
constexpr std::size_t kBeastHeaderSlack = 64;

// Beast's parser would wait for ever for the end of a line that ends in a bare LF.
bool hasBareLF(std::string_view bytes) {
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    if (at == 0 || bytes[at - 1] != '\r') return true;
  }
  return false;
}

// The status that refuses a complete header before its body is read, or 0.
unsigned headerStatus(const RequestParser& parser, const ServerLimits& limits) {
  const auto& msg = parser.get();
  // At most one Host line, and in HTTP/1.1 exactly one (RFC 9112 §3.2).
  const std::size_t hosts = msg.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && msg.version() >= 11)) return 400;
  // One Content-Length, a single number, so that no two readers disagree on the body's end.
  const std::size_t lengths = msg.count(http::field::content_length);
  if (lengths > 1 ||
      (lengths == 1 && msg[http::field::content_length].find(',') != std::string_view::npos)) {
    return 400;
  }
  // A Transfer-Encoding not ending in chunked leaves the body unframed; one beside a
  // Content-Length is a smuggling attempt (§6.3).
  if (msg.count(http::field::transfer_encoding) > 0 && (!parser.chunked() || lengths > 0)) {
    return 400;
  }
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
      : Limits(l), HeaderBound(l.MaxHeaderBytes + kHeaderEnd), Buffer(HeaderBound) {}
  const ServerLimits& Limits;
  const std::size_t HeaderBound;
  beast::basic_flat_buffer<Allocator> Buffer;  // grows from kReadChunk up to HeaderBound
  std::optional<RequestParser> Parser;
  std::size_t HeaderBytes = 0;  // taken by the parser so far, while the header is read
  // Beast merges a chunked body's trailer into the header after the last chunk's line, so the
  // header is copied right before: the trailer is dropped (RFC 9110 §6.5.1).
  std::vector<Header> Headers;
  std::function<void(std::uint64_t, beast::string_view, error_code&)> OnChunkLine =
      [this](std::uint64_t size, beast::string_view /*extensions*/, error_code& /*ec*/) {
        if (size == 0) keepHeaders();
      };
  bool KeepAlive = false;
  bool HeaderChecked = false;
  bool ContinueSent = false;

  void keepHeaders() {
    const auto& msg = Parser->get();
    Headers.clear();
    for (const auto& field : msg) {
      Headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
  }
};

RequestReader::RequestReader(const ServerLimits& limits)
    : state_(std::make_unique<State>(limits)) {}

RequestReader::~RequestReader() = default;

void RequestReader::begin() {
  State& s = *state_;
  s.Parser.emplace();
  s.Parser->header_limit(static_cast<std::uint32_t>(s.HeaderBound + kBeastHeaderSlack));
  s.Parser->body_limit(s.Limits.MaxBodyBytes);
  s.Parser->on_chunk_header(s.OnChunkLine);
  s.HeaderBytes = 0;
  s.HeaderChecked = false;
  s.ContinueSent = false;
}

bool RequestReader::holdsBytes() const { return state_->Buffer.size() > 0; }

bool RequestReader::inBody() const { return state_->HeaderChecked; }

ReadStep RequestReader::next() {
  State& s = *state_;
  for (;;) {
    std::size_t used = 0;
    if (s.Buffer.size() > 0) {
      const bool inHeader = !s.Parser->is_header_done();
      error_code ec;
      used = s.Parser->put(s.Buffer.data(), ec);
      s.Buffer.consume(used);
      if (ec == http::error::header_limit) return {ReadStep::Kind::Refuse, 431};
      if (ec == http::error::body_limit) return {ReadStep::Kind::Refuse, 413};
      if (ec && ec != http::error::need_more) return {ReadStep::Kind::Refuse, 400};
      if (inHeader) s.HeaderBytes += used;
    }
    // Unfinished, the header ends beyond the bound once the bytes held reach it.
    if (s.Parser->is_header_done() ? s.HeaderBytes > s.HeaderBound
                                   : s.HeaderBytes + s.Buffer.size() >= s.HeaderBound) {
      return {ReadStep::Kind::Refuse, 431};
    }
    if (!s.HeaderChecked && s.Parser->is_header_done()) {
      if (const unsigned status = headerStatus(*s.Parser, s.Limits); status != 0) {
        return {ReadStep::Kind::Refuse, status};
      }
      s.KeepAlive = s.Parser->get().keep_alive();
      s.HeaderChecked = true;
    }
    if (s.Parser->is_done()) return {ReadStep::Kind::Request, 0};
    if (used > 0 && s.Buffer.size() > 0) continue;
    // Asked for only while none of the body has come.
    if (s.HeaderChecked && !s.ContinueSent && s.Buffer.size() == 0 &&
        s.Parser->get().version() >= 11 && !s.Parser->get()[http::field::expect].empty()) {
      s.ContinueSent = true;
      return {ReadStep::Kind::Continue, 0};
    }
    // Bytes left unparsed are part of a header, chunk line or trailer.
    const auto held = s.Buffer.cdata();
    const bool inLine = !s.Parser->is_header_done() || s.Parser->chunked();
    if (inLine && hasBareLF({static_cast<const char*>(held.data()), held.size()})) {
      return {ReadStep::Kind::Refuse, 400};
    }
    // A chunk line or trailer that does not end within the buffer.
    if (s.Buffer.size() == s.Buffer.max_size()) return {ReadStep::Kind::Refuse, 400};
    return {ReadStep::Kind::NeedMore, 0};
  }
}

std::span<char> RequestReader::space() {
  auto& buffer = state_->Buffer;
  // Past its first chunk the buffer takes its bound at once: each unmapping interrupts every core.
  if (buffer.capacity() >= kReadChunk && buffer.capacity() - buffer.size() < kReadChunk) {
    buffer.reserve(buffer.max_size());
  }
  const auto room = buffer.prepare(std::min(buffer.max_size() - buffer.size(), kReadChunk));
  return {static_cast<char*>(room.data()), room.size()};
}

void RequestReader::commit(std::size_t n) { state_->Buffer.commit(n); }

ReadRequest RequestReader::take() {
  if (!state_->Parser->chunked()) state_->keepHeaders();
  const auto& msg = state_->Parser->get();
  std::vector<Header> headers = std::move(state_->Headers);
  ReadRequest out;
  out.Version = msg.version();
  out.KeepAlive = state_->KeepAlive;
  Request& req = out.Req;
  req.Method = std::string(msg.method_string());
  if (std::optional<RequestTarget> target = splitTarget(msg.target())) {
    req.Path = std::move(target->Path);
    req.RawQuery = std::move(target->RawQuery);
    req.Headers = std::move(headers);
    req.Body.assign(msg.body().data(), msg.body().size());
    out.Readable = parseRequestParams(req).ok();
  }
  state_->Parser.reset();  // the header's memory goes before the handler runs
  return out;
}

void RequestReader::clear() {
  state_->Parser.reset();
  state_->Buffer.clear();
  state_->Buffer.shrink_to_fit();
}

std::size_t mappedRequestBytes() { return mapped.load(std::memory_order_relaxed); }
