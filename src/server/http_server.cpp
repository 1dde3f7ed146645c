// The HTTP/1.1 server and the only user of Beast/Asio: one io_context run by a thread per core,
// one asynchronous connection per client, handlers of GET and HEAD run inline on the connection's
// strand, all others on a thread of their own.
#include "server/http_server.h"

#include <malloc.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log.h"
#include "server/form.h"
#include "text/unicode.h"
#include "text/url.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::uint64_t kMaxBodyBytes = 10 * 1024 * 1024;
// How long a connection that is closed for a bad request still reads what the client sends, so
// the kernel does not answer that data with a reset that could destroy our error response.
constexpr auto kLingerTime = std::chrono::seconds(1);

using RequestParser = http::request_parser<http::string_body>;
// The body stays in the handler's Response and is written from there without a copy.
using WireResponse = http::response<http::span_body<const char>>;

// A header line we can write as given: the name a token, the value free of control bytes, so no
// byte of a request can end a header line early.
bool isWritableHeader(const Header& h) {
  if (!isHTTPToken(h.Name)) return false;
  return std::none_of(h.Value.begin(), h.Value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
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

// Splits the request target into the decoded path and the raw query. False when the target is
// not a path, or its decoding fails or yields bytes no path may hold.
bool splitTarget(std::string_view target, Request& req) {
  // An absolute-form target ("http://host/path") names the path after its authority.
  if (const std::size_t scheme = target.find("://");
      !target.starts_with('/') && scheme != std::string_view::npos) {
    const std::size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.starts_with('?')) return false;
  }
  if (!target.starts_with('/')) return false;
  const std::size_t question = target.find('?');
  std::optional<std::string> path = percentDecode(target.substr(0, question), false);
  if (!path || path->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      !isValidUTF8(*path)) {
    return false;
  }
  req.Path = std::move(*path);
  if (question != std::string_view::npos) req.RawQuery = std::string(target.substr(question + 1));
  return true;
}

// The status that answers a request the parser refused.
unsigned statusForParseError(const error_code& ec) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// One client connection. Every step runs on the connection's strand, one after another.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const RequestHandler> handler)
      : socket_(std::move(socket)), handler_(std::move(handler)), linger_(socket_.get_executor()) {}

  void start() {
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    peerHost_ = peerHostOf(socket_);
    readHeader();
  }

 private:
  void readHeader() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              self->guarded([&] { self->onHeader(ec); });
                            });
  }

  void onHeader(const error_code& ec) {
    if (ec) return onReadError(ec);
    const auto& msg = parser_->get();
    const std::string_view expect = msg[http::field::expect];
    if (!expect.empty() && !beast::iequals(expect, "100-continue")) return refuse(417);
    if (!expect.empty() && msg.version() >= 11 && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](error_code writeEc, std::size_t) {
                         self->guarded([&] {
                           if (!writeEc) self->readBody();
                         });
                       });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       self->guarded([&] { self->onRequest(ec); });
                     });
  }

  void onReadError(const error_code& ec) {
    // A client that went away, cleanly or not, gets no answer; a bad request does.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec.category() != http::make_error_code(http::error::bad_target).category()) {
      return closeNow();
    }
    refuse(statusForParseError(ec));
  }

  void onRequest(const error_code& ec) {
    if (ec) return onReadError(ec);
    auto& msg = parser_->get();
    const unsigned version = msg.version();
    const bool keepAlive = msg.keep_alive();
    const bool head = msg.method() == http::verb::head;

    Request req;
    req.Method = std::string(msg.method_string());
    req.PeerHost = peerHost_;
    Response res;
    if (!splitTarget(msg.target(), req)) {
      res = statusOnly(400);
    } else {
      req.Headers.reserve(static_cast<std::size_t>(std::distance(msg.begin(), msg.end())));
      for (const auto& field : msg) {
        req.Headers.push_back({std::string(field.name_string()), std::string(field.value())});
      }
      req.Body = std::move(msg.body());
      parser_.reset();
      if (!parseRequestParams(req).ok()) {
        res = statusOnly(400);
      } else if (req.Method != "GET" && !head) {
        return answerOnOwnThread(std::move(req), version, keepAlive);
      } else {
        res = callHandler(req);
      }
    }
    write(std::move(res), version, head, keepAlive);
  }

  // A request that may change the store waits for its save to reach the disk. On a thread of its
  // own it holds up no other connection meanwhile, since the loop has only a thread per core; its
  // answer is written from the strand again.
  void answerOnOwnThread(Request req, unsigned version, bool keepAlive) {
    std::thread([self = shared_from_this(), req = std::move(req), version, keepAlive]() mutable {
      Response res = self->callHandler(req);
      try {
        net::post(self->socket_.get_executor(),
                  [self, res = std::move(res), version, keepAlive]() mutable {
                    self->guarded([&] { self->write(std::move(res), version, false, keepAlive); });
                  });
      } catch (const std::exception& e) {
        logLine(std::string("http: connection failed: ") + e.what());  // the connection closes
      }
    }).detach();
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

  void write(Response res, unsigned version, bool head, bool keepAlive) {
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
    const std::string_view body = res_.body();
    if (head) {
      // The length a GET would have, without the body itself.
      if (res_.Body) wire_->content_length(body.size());
    } else {
      wire_->body() = {body.data(), body.size()};
      wire_->prepare_payload();
    }
    wire_->keep_alive(keepAlive);
    http::async_write(socket_, *wire_,
                      [self = shared_from_this(), keepAlive](error_code ec, std::size_t) {
                        self->guarded([&] { self->onWritten(ec, keepAlive); });
                      });
  }

  void onWritten(const error_code& ec, bool keepAlive) {
    wire_.reset();
    res_ = {};
    if (ec) return closeNow();
    if (!keepAlive) {
      error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      return closeNow();
    }
    readHeader();
  }

  // Answers a request whose framing cannot be trusted, then ends the connection.
  void refuse(unsigned status) {
    parser_.reset();
    res_ = statusOnly(status);
    wire_.emplace();
    wire_->version(11);
    wire_->result(status);
    wire_->set(http::field::date, httpDate());
    wire_->prepare_payload();
    wire_->keep_alive(false);
    http::async_write(socket_, *wire_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->guarded([&] {
        if (ec) return self->closeNow();
        self->linger();
      });
    });
  }

  void linger() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    linger_.expires_after(kLingerTime);
    linger_.async_wait([self = shared_from_this()](error_code) { self->closeNow(); });
    drain();
  }

  void drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              self->guarded([&] {
                                if (ec) {
                                  self->linger_.cancel();
                                  return self->closeNow();
                                }
                                self->drain();
                              });
                            });
  }

  void closeNow() {
    error_code ignored;
    socket_.close(ignored);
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
  std::shared_ptr<const RequestHandler> handler_;
  net::steady_timer linger_;
  std::string peerHost_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Response res_;  // owns the body while wire_ is written
  std::optional<WireResponse> wire_;
};

// Accepts connections for as long as the process runs; a failed accept is logged and retried
// after a pause that grows while the failures go on (a full descriptor table stays full for a
// while).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, tcp::acceptor acceptor, RequestHandler handler)
      : ioc_(ioc),
        acceptor_(std::move(acceptor)),
        handler_(std::make_shared<const RequestHandler>(std::move(handler))),
        pause_(ioc) {}

  void accept() {
    acceptor_.async_accept(net::make_strand(ioc_),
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
    try {
      std::make_shared<Connection>(std::move(socket), handler_)->start();
    } catch (const std::exception& e) {
      logLine(std::string("http: connection failed: ") + e.what());
    }
    accept();
  }

  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  std::shared_ptr<const RequestHandler> handler_;
  net::steady_timer pause_;
  std::chrono::milliseconds delay_{0};
};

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
  acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return listenError(address, "listen", ec);
  return {};
}

// Binds acceptor to "host:port": an empty host means every interface (IPv6 and IPv4 on one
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

// Pages of a megabyte and more are made and freed on every request. By default glibc maps each
// one afresh and unmaps it again, so every response pays page faults and a TLB flush on every
// core; above these sizes it still does.
void keepFreedMemory() {
  constexpr int kMapAbove = 16 << 20;
  constexpr int kReturnAbove = 64 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kMapAbove);
  ::mallopt(M_TRIM_THRESHOLD, kReturnAbove);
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

Error serveHTTP(const std::string& address, RequestHandler handler) {
  keepFreedMemory();
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  net::io_context ioc(static_cast<int>(threads));
  tcp::acceptor acceptor(ioc);
  if (Error err = listenOn(acceptor, address); !err.ok()) return err;

  std::make_shared<Listener>(ioc, std::move(acceptor), std::move(handler))->accept();
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { runLoop(ioc); });
  runLoop(ioc);
  for (std::thread& t : pool) t.join();
  return Error::fail("http: server stopped");
}
