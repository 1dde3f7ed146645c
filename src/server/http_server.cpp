// The HTTP/1.1 server and the only user of Beast/Asio: an event loop (io_context) and its thread
// per core, each connection on one of them from its accept to its close, as nginx's workers do, so
// that reading and answering a page wakes no second thread; handlers of GET and HEAD run inline on
// the connection's loop, all others, which may wait for a save to reach the disk, on a pool of
// their own.
// Requests are read by hand into a bounded buffer and fed to Beast's parser, so that every byte a
// client can make a connection hold, and every wait, has its limit (ServerLimits).
#include "server/http_server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log.h"
#include "server/form.h"
#include "text/url.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// How long a connection that is closed for a bad request still reads what the client sends, so
// the kernel does not answer that data with a reset that could destroy our error response.
constexpr auto kLingerTime = std::chrono::seconds(1);
// Bytes asked of the socket per read; the buffer grows from there up to MaxHeaderBytes.
constexpr std::size_t kReadChunk = 4096;

using RequestParser = http::request_parser<http::string_body>;
// The body stays in the handler's Response and is written from there without a copy.
using WireResponse = http::response<http::span_body<const char>>;
using WireSerializer = http::response_serializer<http::span_body<const char>>;

// A header line we can write as given: the name a token, the value free of control bytes, so no
// byte of a request can end a header line early.
bool isWritableHeader(const Header& h) {
  if (!isHTTPToken(h.Name)) return false;
  return std::none_of(h.Value.begin(), h.Value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

// The 503 of a connection beyond the cap, written whole without waiting.
std::string refusalAtCap(const std::vector<Header>& answerHeaders) {
  std::string text = "HTTP/1.1 503 Service Unavailable\r\n";
  for (const Header& h : answerHeaders) text += h.Name + ": " + h.Value + "\r\n";
  return text + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// The current time as an HTTP date, formatted once per second per thread.
const std::string& httpDate() {
  thread_local std::time_t cachedAt = -1;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cachedAt) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    cached.assign(text, n);
    cachedAt = now;
  }
  return cached;
}

// The peer address without port; an IPv4 client on the dual-stack socket as plain IPv4.
std::string peerHostOf(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return {};
  net::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

// The status that answers a request the parser refused.
unsigned statusForParseError(const error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// Whether bytes hold a LF without a CR before it. Beast's parser only knows CRLF and would wait
// for ever for the end of a line that ends in a bare LF, so such a line is refused at once.
bool hasBareLF(beast::flat_buffer::const_buffers_type data) {
  const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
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

// How many connections are open, against the cap, and when a burst of them has ended.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t cap) : cap_(cap) {}
  std::size_t cap() const { return cap_; }

  bool tryTake() {
    std::size_t open = open_.load(std::memory_order_relaxed);
    do {
      if (open >= cap_) return false;
    } while (!open_.compare_exchange_weak(open, open + 1, std::memory_order_relaxed));
    std::size_t most = most_.load(std::memory_order_relaxed);
    while (open + 1 > most &&
           !most_.compare_exchange_weak(most, open + 1, std::memory_order_relaxed)) {
    }
    return true;
  }

  // True for the release after which the open connections are an eighth of the most since the
  // last such release, when that most was a burst.
  bool release() {
    const std::size_t open = open_.fetch_sub(1, std::memory_order_relaxed) - 1;
    std::size_t most = most_.load(std::memory_order_relaxed);
    return most >= kBurst && open <= most / 8 &&
           most_.compare_exchange_strong(most, open, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kBurst = 1000;
  const std::size_t cap_;
  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> most_{0};
};

// The allocator keeps freed memory for reuse (main sets it so), and what a burst of connections
// held is spread over the arenas of all threads. Once the burst is over it goes back to the
// system, so that a hostile burst does not stay a permanent part of the process.
void returnFreedMemory() { ::malloc_trim(0); }

// One client connection. Every step of it runs on the connection's loop, one after another; only
// the handler of a writing request runs on the writing pool. One timer bounds whatever it waits
// for.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Handler> handler, const ServerLimits& limits,
             std::shared_ptr<ConnectionSlots> slots, net::thread_pool& writers)
      : socket_(std::move(socket)),
        handler_(std::move(handler)),
        limits_(limits),
        writers_(writers),
        slots_(std::move(slots)),
        deadline_(socket_.get_executor()),
        buffer_(limits.MaxHeaderBytes) {}
  ~Connection() {
    if (slots_->release()) returnFreedMemory();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Accepted on the listener's loop: every step from the first runs on the connection's own.
  void start() {
    net::post(socket_.get_executor(),
              [self = shared_from_this()] { self->guarded([&] { self->begin(); }); });
  }

 private:
  void begin() {
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    // Reads are first tried at once and only wait when nothing has arrived.
    socket_.non_blocking(true, ignored);
    peerHost_ = peerHostOf(socket_);
    // The first request's header time runs from the accept.
    arm(limits_.HeaderTimeout);
    waitForRequest();
  }

  // What the connection waits for, which decides what its deadline does.
  enum class Phase { Idle, Header, Body, Handling, Write, Linger };
  // What follows a written response.
  enum class After { NextRequest, Close, Linger };

  // Each arming has its number. A completion of an earlier one (the timer was set anew, or taken
  // off while a writing request's handler runs, while the completion waited for its turn) does
  // nothing.
  void arm(std::chrono::milliseconds timeout) {
    const std::uint64_t armed = ++armed_;
    deadline_.expires_after(timeout);
    deadline_.async_wait([self = shared_from_this(), armed](error_code ec) {
      if (ec || armed != self->armed_) return;
      self->guarded([&] { self->onDeadline(); });
    });
  }

  void disarm() {
    ++armed_;
    deadline_.cancel();
  }

  void onDeadline() {
    if (phase_ == Phase::Header || phase_ == Phase::Body) {
      error_code ignored;
      socket_.cancel(ignored);  // the pending read completes as aborted and does nothing more
      return refuse(408);
    }
    closeNow();
  }

  // Waits for the next request without holding a buffer.
  void waitForRequest() {
    phase_ = Phase::Idle;
    if (buffer_.size() > 0) return readRequest();  // pipelined
    buffer_.shrink_to_fit();
    if (served_) arm(limits_.IdleTimeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      self->guarded([&] {
        if (ec) return self->closeNow();
        self->readRequest();
      });
    });
  }

  void readRequest() {
    phase_ = Phase::Header;
    if (served_) arm(limits_.HeaderTimeout);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.MaxHeaderBytes));
    parser_->body_limit(limits_.MaxBodyBytes);
    parse();
  }

  // Feeds the parser what the buffer holds and reads on when it needs more.
  void parse() {
    for (;;) {
      if (buffer_.size() == 0) return readMore();
      error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more) return readMore();
      if (ec) return refuse(statusForParseError(ec));
      if (phase_ == Phase::Header && parser_->is_header_done()) {
        if (!acceptHeader()) return;
        if (continueAsked()) return sendContinue();
      }
      if (parser_->is_done()) return onRequest();
      if (used == 0) return readMore();
    }
  }

  void readMore() {
    // Bytes left unparsed are an incomplete header, chunk line or trailer.
    const bool inLine = !parser_->is_header_done() || parser_->chunked();
    if (inLine && hasBareLF(buffer_.data())) return refuse(400);
    const std::size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) return refuse(phase_ == Phase::Header ? 431 : 400);
    const auto space = buffer_.prepare(std::min(room, kReadChunk));
    error_code ec;
    const std::size_t n = socket_.read_some(space, ec);
    if (!ec) {
      buffer_.commit(n);
      return parse();
    }
    if (ec != net::error::would_block && ec != net::error::try_again) return closeNow();
    // A header has its time from its start; a body may pause for BodyTimeout between reads.
    if (phase_ == Phase::Body) arm(limits_.BodyTimeout);
    socket_.async_read_some(space, [self = shared_from_this()](error_code readEc, std::size_t got) {
      self->guarded([&] { self->onRead(readEc, got); });
    });
  }

  void onRead(const error_code& ec, std::size_t n) {
    // The deadline has taken over: it cancelled this read, or ran before this completion did.
    if (ec == net::error::operation_aborted || (phase_ != Phase::Header && phase_ != Phase::Body)) {
      return;
    }
    // A client that goes away, cleanly or not, mid-request gets no answer.
    if (ec) return closeNow();
    buffer_.commit(n);
    parse();
  }

  // Checks the complete header before any of the body is read; false after refusing it.
  bool acceptHeader() {
    const auto& msg = parser_->get();
    unsigned status = framingStatus(*parser_);
    if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) > limits_.MaxHeaderFields) {
      status = 431;
    }
    const std::string_view expect = msg[http::field::expect];
    if (status == 0 && !expect.empty() && !beast::iequals(expect, "100-continue")) status = 417;
    if (status != 0) {
      refuse(status);
      return false;
    }
    phase_ = Phase::Body;
    return true;
  }

  bool continueAsked() const {
    const auto& msg = parser_->get();
    return msg.version() >= 11 && !parser_->is_done() && !msg[http::field::expect].empty();
  }

  void sendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    phase_ = Phase::Write;
    arm(limits_.SendTimeout);
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       self->guarded([&] {
                         if (ec) return self->closeNow();
                         self->phase_ = Phase::Body;
                         self->arm(self->limits_.BodyTimeout);
                         self->parse();
                       });
                     });
  }

  void onRequest() {
    served_ = true;
    auto& msg = parser_->get();
    const unsigned version = msg.version();
    const bool keepAlive = msg.keep_alive();
    const bool head = msg.method() == http::verb::head;

    Request req;
    req.Method = std::string(msg.method_string());
    req.PeerHost = peerHost_;
    Response res;
    std::optional<RequestTarget> target = splitTarget(msg.target());
    if (!target) {
      res = statusOnly(400);
    } else {
      req.Path = std::move(target->Path);
      req.RawQuery = std::move(target->RawQuery);
      req.Headers.reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
      for (const auto& field : msg) {
        req.Headers.push_back({std::string(field.name_string()), std::string(field.value())});
      }
      req.Body = std::move(msg.body());
      parser_.reset();  // the header's memory goes before the handler runs
      if (!parseRequestParams(req).ok()) {
        res = statusOnly(400);
      } else if (req.Method != "GET" && !head) {
        return answerOnWritingPool(std::move(req), version, keepAlive);
      } else {
        res = callHandler(req);
      }
    }
    parser_.reset();
    send(std::move(res), version, head, keepAlive ? After::NextRequest : After::Close);
  }

  // A request that may change the store waits for its save to reach the disk. On the writing
  // pool it holds up no other connection meanwhile, since the loop has only a thread per core.
  // The pool's thread runs the handler alone and hands the Response back to the connection's
  // loop, where every other step of the connection runs: nothing of the connection is pending
  // meanwhile (its deadline is off, no read is asked for), so a pipelined request behind this
  // one stays in the buffer until the answer is written.
  void answerOnWritingPool(Request req, unsigned version, bool keepAlive) {
    disarm();
    phase_ = Phase::Handling;
    net::post(writers_, [self = shared_from_this(), req = std::move(req), version,
                         keepAlive]() mutable {
      Response res = self->callHandler(req);
      net::post(self->socket_.get_executor(),
                [self, res = std::move(res), version, keepAlive]() mutable {
                  self->guarded([&] {
                    self->send(std::move(res), version, false,
                               keepAlive ? After::NextRequest : After::Close);
                  });
                });
    });
  }

  Response callHandler(Request& req) {
    try {
      return (*handler_)(req);
    } catch (const std::exception& e) {
      logLine("http: handler for " + escapeNonASCII(req.Path) + " failed: " + e.what());
    } catch (...) {
      logLine("http: handler for " + escapeNonASCII(req.Path) + " failed");
    }
    return statusOnly(500);
  }

  void send(Response res, unsigned version, bool head, After after) {
    prepare(std::move(res), version, head, after);
    phase_ = Phase::Write;
    writeSome();
  }

  // The response on the wire's terms, ready for its serializer to be written.
  void prepare(Response res, unsigned version, bool head, After after) {
    if (!std::all_of(res.Headers.begin(), res.Headers.end(), isWritableHeader)) {
      logLine("http: response header with bytes that cannot be sent; answered 500");
      res = statusOnly(500);
    }
    res_ = std::move(res);
    wire_.emplace();
    wire_->version(version);
    wire_->result(res_.Status);
    wire_->set(http::field::date, httpDate());
    for (const Header& h : res_.Headers) wire_->insert(h.Name, h.Value);
    for (const Header& h : limits_.AnswerHeaders) wire_->insert(h.Name, h.Value);
    const std::string_view body = res_.body();
    if (head || res_.Status == 304) {
      // The length a GET would have, without the body itself; none for a 304 (RFC 9110 §8.6).
      if (res_.Body) wire_->content_length(body.size());
    } else {
      wire_->body() = {body.data(), body.size()};
      wire_->prepare_payload();
    }
    wire_->keep_alive(after == After::NextRequest);
    serializer_.emplace(*wire_);
    after_ = after;
  }

  void writeSome() {
    arm(limits_.SendTimeout);
    http::async_write_some(socket_, *serializer_,
                           [self = shared_from_this()](error_code ec, std::size_t) {
                             self->guarded([&] { self->onWritten(ec); });
                           });
  }

  void onWritten(const error_code& ec) {
    if (ec) return closeNow();
    if (!serializer_->is_done()) return writeSome();
    serializer_.reset();
    wire_.reset();
    res_ = {};
    error_code ignored;
    switch (after_) {
      case After::NextRequest:
        return waitForRequest();
      case After::Close:
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return closeNow();
      case After::Linger:
        return linger();
    }
  }

  // Answers a request whose framing cannot be trusted, then ends the connection.
  void refuse(unsigned status) {
    parser_.reset();
    send(statusOnly(status), 11, false, After::Linger);
  }

  void linger() {
    phase_ = Phase::Linger;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm(kLingerTime);
    drain();
  }

  void drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(std::min(buffer_.max_size(), kReadChunk)),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              self->guarded([&] {
                                if (ec) return self->closeNow();
                                self->drain();
                              });
                            });
  }

  void closeNow() {
    error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
  }

  // The last-resort catch: an exception leaving a completion handler would end the process.
  template <class Step>
  void guarded(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      logLine(std::string("http: connection failed: ") + e.what());
      closeNow();
    } catch (...) {
      logLine("http: connection failed");
      closeNow();
    }
  }

  tcp::socket socket_;
  std::shared_ptr<const Handler> handler_;
  const ServerLimits& limits_;  // owned by serveHTTP, which outlives every connection
  net::thread_pool& writers_;   // likewise
  std::shared_ptr<ConnectionSlots> slots_;
  net::steady_timer deadline_;
  std::uint64_t armed_ = 0;  // the number of the last arming
  Phase phase_ = Phase::Idle;
  After after_ = After::Close;
  bool served_ = false;  // a request has been answered on this connection
  std::string peerHost_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Response res_;  // owns the body while wire_ is written
  std::optional<WireResponse> wire_;
  std::optional<WireSerializer> serializer_;
};

// Accepts connections for as long as the process runs. Beyond the cap a new connection is
// answered 503 and closed at once. A failed accept is logged and retried after a pause that grows
// while the failures go on (a full descriptor table stays full for a while).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<net::io_context>>& loops, tcp::acceptor acceptor,
           Handler handler, const ServerLimits& limits, std::size_t cap, net::thread_pool& writers)
      : loops_(loops),
        acceptor_(std::move(acceptor)),
        handler_(std::make_shared<const Handler>(std::move(handler))),
        limits_(limits),
        writers_(writers),
        slots_(std::make_shared<ConnectionSlots>(cap)),
        pause_(acceptor_.get_executor()),
        full_(refusalAtCap(limits.AnswerHeaders)) {}

  // The loops take new connections in turn.
  void accept() {
    next_ = (next_ + 1) % loops_.size();
    acceptor_.async_accept(*loops_[next_],
                           [self = shared_from_this()](error_code ec, tcp::socket socket) {
                             self->onAccept(ec, std::move(socket));
                           });
  }

 private:
  void onAccept(const error_code& ec, tcp::socket socket) {
    if (ec) {
      logLine("http: Accept error: " + ec.message());
      delay_ =
          std::clamp(delay_ * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
      pause_.expires_after(delay_);
      pause_.async_wait([self = shared_from_this()](error_code) { self->accept(); });
      return;
    }
    delay_ = std::chrono::milliseconds(0);
    if (!slots_->tryTake()) {
      refuseAtCap(socket);
    } else {
      try {
        auto connection =
            std::make_shared<Connection>(std::move(socket), handler_, limits_, slots_, writers_);
        connection->start();
      } catch (const std::exception& e) {
        logLine(std::string("http: connection failed: ") + e.what());
      }
    }
    accept();
  }

  // Written without waiting: a full socket buffer just means the client learns it from the close.
  void refuseAtCap(tcp::socket& socket) {
    error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(full_), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    // Once a minute at most, so that a flood of refusals cannot fill the log.
    const auto now = Clock::now();
    if (!loggedFullAt_ || now - *loggedFullAt_ >= std::chrono::minutes(1)) {
      loggedFullAt_ = now;
      logLine("http: " + std::to_string(slots_->cap()) +
              " connections open, the most allowed; refusing new ones");
    }
  }

  std::vector<std::unique_ptr<net::io_context>>& loops_;
  std::size_t next_ = 0;  // only the accept loop touches it
  tcp::acceptor acceptor_;
  std::shared_ptr<const Handler> handler_;
  const ServerLimits& limits_;
  net::thread_pool& writers_;
  std::shared_ptr<ConnectionSlots> slots_;
  net::steady_timer pause_;
  std::chrono::milliseconds delay_{0};
  std::optional<Clock::time_point> loggedFullAt_;  // only the accept loop touches it
  const std::string full_;                          // the whole answer of refuseAtCap
};

// Descriptors an event loop holds: its epoll instance, its wake-up eventfd and its timerfd.
constexpr std::size_t kDescriptorsPerLoop = 3;

// The connection cap: MaxConnections, or fewer when the open-files limit leaves less room beside
// the reserved descriptors and those of the loops.
std::size_t connectionCap(const ServerLimits& limits, std::size_t loops) {
  rlimit open{};
  if (getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY) {
    return limits.MaxConnections;
  }
  const auto descriptors = static_cast<std::size_t>(open.rlim_cur);
  const std::size_t kept = limits.ReservedDescriptors + kDescriptorsPerLoop * loops;
  const std::size_t room = descriptors > kept ? descriptors - kept : 1;
  return std::min(limits.MaxConnections, room);
}

Error listenError(const std::string& address, std::string_view step, const error_code& ec) {
  return Error::fail("listen tcp " + address + ": " + std::string(step) + ": " + ec.message());
}

Error openAt(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool dualStack,
             const std::string& address) {
  error_code ec;
  acceptor.close(ec);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && dualStack) acceptor.set_option(net::ip::v6_only(false), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return listenError(address, "socket", ec);
  acceptor.bind(endpoint, ec);
  if (ec) return listenError(address, "bind", ec);
  return {};
}

// Binds acceptor to "host:port", without listening yet: an empty host means every interface (IPv6 and IPv4 on one
// socket where the system has IPv6), a host name its first IPv4 address if it has one.
Error listenOn(tcp::acceptor& acceptor, const std::string& address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Error::fail("listen tcp " + address + ": address " + address +
                       ": missing port in address");
  }
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (port.empty()) port = "0";

  tcp::resolver resolver(acceptor.get_executor());
  error_code ec;
  const auto flags = tcp::resolver::passive;
  const auto results = host.empty() ? resolver.resolve(tcp::v4(), "", port, flags, ec)
                                    : resolver.resolve(host, port, flags, ec);
  if (ec || results.empty()) return listenError(address, "lookup", ec);

  if (host.empty()) {
    const unsigned short portNumber = results.begin()->endpoint().port();
    if (openAt(acceptor, {net::ip::address_v6::any(), portNumber}, true, address).ok()) return {};
    return openAt(acceptor, {net::ip::address_v4::any(), portNumber}, false, address);
  }
  auto chosen = std::find_if(results.begin(), results.end(),
                             [](const auto& entry) { return entry.endpoint().address().is_v4(); });
  if (chosen == results.end()) chosen = results.begin();
  return openAt(acceptor, chosen->endpoint(), false, address);
}

void runLoop(net::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      logLine(std::string("http: ") + e.what());
    } catch (...) {
      logLine("http: unknown failure");
    }
  }
}

}  // namespace

Result<BoundAddress> bindHTTP(const std::string& address) {
  net::io_context binding(1);
  tcp::acceptor acceptor(binding);
  if (Error err = listenOn(acceptor, address); !err.ok()) return err;
  const bool v6 = acceptor.local_endpoint().protocol() == tcp::v6();
  return BoundAddress(address, acceptor.release(), v6);
}

BoundAddress::~BoundAddress() {
  if (fd_ >= 0) ::close(fd_);
}

BoundAddress::BoundAddress(BoundAddress&& other) noexcept
    : address_(std::move(other.address_)), fd_(std::exchange(other.fd_, -1)), v6_(other.v6_) {}

Error serveHTTP(BoundAddress bound, Handler handler, const ServerLimits& limits) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Each loop is run by its one thread; other threads only post to it (answers from the pool).
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  for (unsigned i = 0; i < threads; ++i) {
    loops.push_back(std::make_unique<net::io_context>(1));
    keepRunning.push_back(net::make_work_guard(*loops.back()));
  }
  tcp::acceptor acceptor(*loops.front());
  error_code ec;
  acceptor.assign(bound.v6_ ? tcp::v6() : tcp::v4(), std::exchange(bound.fd_, -1), ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return listenError(bound.address_, "listen", ec);

  net::thread_pool writers(limits.WritingThreads);
  std::make_shared<Listener>(loops, std::move(acceptor), std::move(handler), limits,
                             connectionCap(limits, loops.size()), writers)
      ->accept();
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&loops, i] { runLoop(*loops[i]); });
  runLoop(*loops.front());
  for (std::thread& t : pool) t.join();
  return Error::fail("http: server stopped");
}

Error serveHTTP(const std::string& address, Handler handler, const ServerLimits& limits) {
  Result<BoundAddress> bound = bindHTTP(address);
  if (!bound.ok()) return bound.error();
  return serveHTTP(std::move(bound.value()), std::move(handler), limits);
}
