// The HTTP/1.1 server, the only user of Asio: one event loop per core, each connection on one of
// them from accept to close. GET and HEAD are handled on the loop, all other methods, which may
// wait for a save, on the writing pool.
#include "server/http_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "log.h"
#include "server/connection_registry.h"
#include "server/content_coding.h"
#include "server/request_reader.h"
#include "text/url.h"

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// How long a connection closed for a bad request still reads, lest the kernel answer the
// client's data with a reset that destroys our error response.
constexpr auto kLingerTime = std::chrono::seconds(1);
// Let in beyond the cap while the ones they displace close, within the descriptors kept back.
constexpr std::size_t kDisplacing = 32;
// The body stays in the handler's Response and is written from there without a copy.
using WireResponse = http::response<http::span_body<const char>>;
using WireSerializer = http::response_serializer<http::span_body<const char>>;

// A header line no byte of which can end the line early.
bool isWritableHeader(const Header& h) {
  if (!isHTTPToken(h.Name)) return false;
  return std::none_of(h.Value.begin(), h.Value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

std::string httpDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  return {text, std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc)};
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

// Runs step; false, logged as "what: reason", when it threw.
template <class Step>
bool logged(std::string_view what, Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    logLine(std::string(what) + ": " + e.what());
  } catch (...) {
    logLine(std::string(what));
  }
  return false;
}

// Owned by serveHTTP, which outlives every connection.
struct Shared {
  const Handler& Handle;
  const ServerLimits& Limits;
  net::thread_pool& Writers;
  const std::size_t Cap;                 // of open connections
  std::atomic<std::size_t> Open;         // taken by the listener alone, given back by any loop
  std::atomic<std::uint64_t> Displaced;  // connections closed for new ones at the cap
  ConnectionRegistry Registry;
};

// One client connection. Every step runs on its loop but the handler of a writing request; one
// timer bounds whatever it waits for.
class Connection final : public std::enable_shared_from_this<Connection>,
                         public Registered,
                         public ReplyTarget {
  // A completion handler, or a posted step, that runs Step with its arguments, guarded.
  template <auto Step>
  auto then() {
    return [self = shared_from_this()](const auto&... args) {
      self->guarded([&] { ((*self).*Step)(args...); });
    };
  }

 public:
  Connection(tcp::socket socket, Shared& shared)
      : socket_(std::move(socket)),
        loop_(socket_.get_executor()),
        shared_(shared),
        deadline_(loop_),
        reader_(shared.Limits) {}
  ~Connection() { leave(); }

  void start() { net::post(loop_, then<&Connection::begin>()); }

  // Coded on the sender's thread, written on the loop, where the Reply's reference ends.
  void answer(Response res, std::shared_ptr<ReplyTarget> self) override {
    encodeForClient(accepted_, res);
    net::post(loop_, [this, self = std::move(self), res = std::move(res)]() mutable {
      guarded([&] { send(std::move(res)); });
    });
  }

  void resume(std::function<void()> step) override {
    if (!onPool_) return net::post(loop_, std::move(step));
    net::post(shared_.Writers, [step = std::move(step)] { logged("http: handler failed", step); });
  }

  // Called by the registry under its lock, on the listener's thread.
  void evict() override {
    if (auto self = weak_from_this().lock()) net::post(loop_, self->then<&Connection::onEvicted>());
  }

 private:
  void begin() {
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    peerHost_ = peerHostOf(socket_);
    arm(shared_.Limits.HeaderTimeout);  // the first request's header time runs from the accept
    waitForRequest();
  }

  // What the connection waits for, which decides what its deadline does.
  enum class Phase { Idle, Header, Body, Handling, Write, Linger };
  // What follows a written response.
  enum class After { NextRequest, Close, Linger };

  void stand(Standing standing) { shared_.Registry.set(*this, standing, Clock::now()); }

  void arm(std::chrono::milliseconds timeout) {
    due_ = Clock::now() + timeout;
    deadline_.expires_at(due_);
    deadline_.async_wait(then<&Connection::onTimer>());
  }

  void onTimer(const error_code& ec) {
    // Cancelled, disarmed, or set anew while this completion waited for its turn.
    if (ec || Clock::now() < due_) return;
    if (phase_ == Phase::Header || phase_ == Phase::Body) {
      error_code ignored;
      socket_.cancel(ignored);  // the pending read completes as aborted and does nothing more
      return refuse(408);
    }
    closeOrReset();
  }

  // The cap chose this connection; it goes on if it became Busy meanwhile.
  void onEvicted() {
    if (!shared_.Registry.confirmEviction(*this)) return;
    shared_.Displaced.fetch_add(1, std::memory_order_relaxed);
    closeOrReset();
  }

  // Mid-answer with a reset: a FIN would wait behind the bytes the kernel still holds.
  void closeOrReset() {
    if (phase_ == Phase::Write) {
      error_code ignored;
      socket_.set_option(net::socket_base::linger(true, 0), ignored);
    }
    closeNow();
  }

  // The completion of a wait, read or write that goes on with Next, or closes on an error.
  template <void (Connection::*Next)()>
  auto thenOrClose() {
    return [self = shared_from_this()](error_code ec, auto&&...) {
      self->guarded([&] {
        if (ec) return self->closeNow();
        ((*self).*Next)();
      });
    };
  }

  // Waits for the next request without holding a buffer.
  void waitForRequest() {
    phase_ = Phase::Idle;
    if (reader_.holdsBytes()) return readRequest();  // pipelined
    reader_.clear();
    if (served_) {
      arm(shared_.Limits.IdleTimeout);
      stand(Standing::Idle);
      if (shared_.Limits.OnIdle) shared_.Limits.OnIdle();
    }
    socket_.async_wait(tcp::socket::wait_read, thenOrClose<&Connection::readRequest>());
  }

  void readRequest() {
    phase_ = Phase::Header;
    if (served_) {
      arm(shared_.Limits.HeaderTimeout);
      stand(Standing::Unfinished);
    }
    reader_.begin();
    parse();
  }

  void parse() {
    const ReadStep step = reader_.next();
    if (phase_ == Phase::Header && reader_.inBody()) {  // the body's time runs from here
      phase_ = Phase::Body;
      arm(shared_.Limits.BodyTimeout);
    }
    switch (step.What) {
      case ReadStep::Kind::Refuse: return refuse(step.Status);
      case ReadStep::Kind::Request: return onRequest();
      case ReadStep::Kind::Continue: return sendContinue();
      case ReadStep::Kind::NeedMore: break;
    }
    const std::span<char> space = reader_.space();
    socket_.async_read_some(net::buffer(space.data(), space.size()), then<&Connection::onRead>());
  }

  void onRead(const error_code& ec, std::size_t n) {
    // The deadline cancelled this read, or ran before this completion did.
    if (ec == net::error::operation_aborted || (phase_ != Phase::Header && phase_ != Phase::Body)) {
      return;
    }
    if (ec) return closeNow();
    reader_.commit(n);
    parse();
  }

  void sendContinue() {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    phase_ = Phase::Write;
    arm(shared_.Limits.SendTimeout);
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     thenOrClose<&Connection::readBodyAfterContinue>());
  }

  void readBodyAfterContinue() {
    phase_ = Phase::Body;
    arm(shared_.Limits.BodyTimeout);
    parse();
  }

  void onRequest() {
    served_ = true;
    stand(Standing::Busy);
    ReadRequest read = reader_.take();
    read.Req.PeerHost = peerHost_;
    const After after = read.KeepAlive ? After::NextRequest : After::Close;
    const bool head = read.Req.Method == "HEAD";
    answering_ = {read.Version, head, after};
    if (!read.Readable) return send(statusOnly(400));
    accepted_ = chooseCoding(read.Req);
    onPool_ = read.Req.Method != "GET" && !head;
    // Until the Reply answers, no read is asked for: a pipelined request stays in the buffer. An
    // exception that leaves the handler ended its Reply, which answered 500.
    due_ = Clock::time_point::max();  // a timer still set fires and does nothing
    phase_ = Phase::Handling;
    auto call = [this, reply = Reply(shared_from_this()), req = std::move(read.Req)]() mutable {
      logged("http: handler for " + escapeNonASCII(req.Path) + " failed",
             [&] { shared_.Handle(req, std::move(reply)); });
    };
    if (onPool_) return net::post(shared_.Writers, std::move(call));
    call();
  }

  void send(Response res) {
    if (!std::all_of(res.Headers.begin(), res.Headers.end(), isWritableHeader)) {
      logLine("http: response header with bytes that cannot be sent; answered 500");
      res = statusOnly(500);
    }
    res_ = std::move(res);
    wire_.emplace();
    wire_->version(answering_.Version);
    wire_->result(res_.Status);
    wire_->set(http::field::date, httpDate());
    for (const Header& h : res_.Headers) wire_->insert(h.Name, h.Value);
    for (const Header& h : shared_.Limits.AnswerHeaders) wire_->insert(h.Name, h.Value);
    const std::string_view body = res_.body();
    if (answering_.Head || res_.Status == 304) {
      // A GET's length without its body; none for a 304 (RFC 9110 §8.6).
      if (res_.Body) wire_->content_length(body.size());
    } else {
      wire_->body() = {body.data(), body.size()};
      wire_->prepare_payload();
    }
    wire_->keep_alive(answering_.Next == After::NextRequest);
    serializer_.emplace(*wire_);
    phase_ = Phase::Write;
    writeSome();
  }

  // Each write has its SendTimeout; it completes once the socket took some of the answer.
  void writeSome() {
    arm(shared_.Limits.SendTimeout);
    http::async_write_some(socket_, *serializer_, then<&Connection::onWritten>());
  }

  void onWritten(const error_code& ec, std::size_t n) {
    if (ec) return closeNow();
    if (!serializer_->is_done()) {
      shared_.Registry.sent(*this, n, Clock::now());
      return writeSome();
    }
    serializer_.reset();
    wire_.reset();
    res_ = {};
    error_code ignored;
    switch (answering_.Next) {
      case After::NextRequest: return waitForRequest();
      case After::Close:
        // Its place is free before the client sees the end.
        leave();
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        return closeNow();
      case After::Linger:
        phase_ = Phase::Linger;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm(kLingerTime);
        return drain();
    }
  }

  // Answers a request whose framing cannot be trusted, then ends the connection.
  void refuse(unsigned status) {
    reader_.clear();
    stand(Standing::Busy);
    answering_ = {11, false, After::Linger};
    send(statusOnly(status));
  }

  void drain() {
    reader_.clear();
    const std::span<char> space = reader_.space();
    socket_.async_read_some(net::buffer(space.data(), space.size()),
                            thenOrClose<&Connection::drain>());
  }

  void leave() {
    if (left_) return;
    left_ = true;
    shared_.Registry.remove(*this);
    shared_.Open.fetch_sub(1, std::memory_order_relaxed);
  }

  void closeNow() {
    leave();
    error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
  }

  // The last-resort catch: an exception leaving a completion handler would end the process.
  template <class Step>
  void guarded(Step step) {
    if (!logged("http: connection failed", step)) closeNow();
  }

  tcp::socket socket_;
  const net::any_io_executor loop_;  // the socket's, copied so other threads may post to it
  Shared& shared_;
  net::steady_timer deadline_;
  Clock::time_point due_ = Clock::time_point::max();  // when the deadline is; max when off
  Phase phase_ = Phase::Idle;
  bool served_ = false;  // a request has been answered on this connection
  bool left_ = false;    // its place is given up
  std::string peerHost_;
  RequestReader reader_;
  struct Answering {
    unsigned Version = 11;
    bool Head = false;
    After Next = After::Close;
  };
  Answering answering_;
  Coding accepted_ = Coding::Identity;  // the coding it accepts
  bool onPool_ = false;                 // its handler started on the writing pool

  Response res_;  // owns the body while wire_ is written
  std::optional<WireResponse> wire_;
  std::optional<WireSerializer> serializer_;
};

// Accepts connections while the process runs. A failed accept is retried after a pause that
// grows while the failures go on (a full descriptor table stays full for a while).
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<net::io_context>>& loops, tcp::acceptor acceptor,
           Shared& shared)
      : loops_(loops),
        acceptor_(std::move(acceptor)),
        shared_(shared),
        pause_(acceptor_.get_executor()),
        report_(acceptor_.get_executor()) {}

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
    // Only the listener adds to Open, so it cannot pass the bound between the check and the add.
    const std::size_t open = shared_.Open.load(std::memory_order_relaxed);
    if (open < shared_.Cap ||
        (open < shared_.Cap + kDisplacing && shared_.Registry.evictOne(Clock::now()))) {
      shared_.Open.fetch_add(1, std::memory_order_relaxed);
      logged("http: connection failed", [&] {
        auto connection = std::make_shared<Connection>(std::move(socket), shared_);
        shared_.Registry.set(*connection, Standing::Unfinished, Clock::now());
        connection->start();
      });
      if (open >= shared_.Cap) reportSoon();
    } else {
      refuseAtCap(socket);
    }
    accept();
  }

  // A 503 written whole without waiting; with a full socket buffer the close tells the client.
  void refuseAtCap(tcp::socket& socket) {
    std::string text = "HTTP/1.1 503 Service Unavailable\r\n";
    for (const Header& h : shared_.Limits.AnswerHeaders) text += h.Name + ": " + h.Value + "\r\n";
    text += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(net::buffer(text), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    ++refused_;
    reportSoon();
  }

  // What the cap did, a second after it began (when the displaced ones have closed), then once a
  // minute at most, so that a flood cannot fill the log.
  void reportSoon() {
    if (reportArmed_) return;
    reportArmed_ = true;
    report_.expires_at(
        std::max(Clock::now() + std::chrono::seconds(1), reportedAt_ + std::chrono::minutes(1)));
    report_.async_wait([self = shared_from_this()](error_code) { self->report(); });
  }

  void report() {
    reportArmed_ = false;
    reportedAt_ = Clock::now();
    const std::string cap = std::to_string(shared_.Cap);
    if (const std::uint64_t closed = shared_.Displaced.exchange(0, std::memory_order_relaxed)) {
      logLine("http: " + std::to_string(closed) + " waiting connections closed at the cap of " +
              cap + " to take new ones");
    }
    if (const std::uint64_t refused = std::exchange(refused_, 0)) {
      logLine("http: " + std::to_string(refused) + " new connections refused at the cap of " + cap +
              ", none open to close for them");
    }
  }

  std::vector<std::unique_ptr<net::io_context>>& loops_;
  // Only the accept loop touches the members.
  std::size_t next_ = 0;
  tcp::acceptor acceptor_;
  Shared& shared_;
  net::steady_timer pause_;
  std::chrono::milliseconds delay_{0};
  net::steady_timer report_;
  bool reportArmed_ = false;
  Clock::time_point reportedAt_ = Clock::now() - std::chrono::minutes(1);
  std::uint64_t refused_ = 0;
};

// An event loop's epoll instance, wake-up eventfd and timerfd.
constexpr std::size_t kDescriptorsPerLoop = 3;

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

// An empty host binds every interface (IPv6 and IPv4 on one socket where the system has IPv6), a
// host name its first IPv4 address if it has one.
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
  const auto keepRunning = net::make_work_guard(ioc);  // while it has no connection
  while (!logged("http: event loop failed", [&ioc] { ioc.run(); })) {
  }
}

}  // namespace

Result<BoundAddress> bindHTTP(const std::string& address) {
  net::io_context binding(1);
  tcp::acceptor acceptor(binding);
  if (Error err = listenOn(acceptor, address); !err.ok()) return err;
  const tcp::endpoint bound = acceptor.local_endpoint();
  const std::size_t colon = address.rfind(':');  // listenOn refused an address without one
  const std::string_view port = std::string_view(address).substr(colon + 1);
  std::string shown = address;
  if (port.empty() || port == "0") {
    shown = address.substr(0, colon + 1) + std::to_string(bound.port());
  }
  return BoundAddress(std::move(shown), acceptor.release(), bound.protocol() == tcp::v6());
}

BoundAddress::~BoundAddress() {
  if (fd_ >= 0) ::close(fd_);
}

BoundAddress::BoundAddress(BoundAddress&& other) noexcept
    : address_(std::move(other.address_)), fd_(std::exchange(other.fd_, -1)), v6_(other.v6_) {}

Error serveHTTP(BoundAddress bound, const Handler& handler, const ServerLimits& limits) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<net::io_context>> loops;
  for (unsigned i = 0; i < threads; ++i) loops.push_back(std::make_unique<net::io_context>(1));
  tcp::acceptor acceptor(*loops.front());
  error_code ec;
  acceptor.assign(bound.v6_ ? tcp::v6() : tcp::v4(), std::exchange(bound.fd_, -1), ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return listenError(bound.address_, "listen", ec);

  net::thread_pool writers(limits.WritingThreads);
  Shared shared{handler, limits, writers, connectionCap(limits, loops.size()), {}, {}, {}};
  std::make_shared<Listener>(loops, std::move(acceptor), shared)->accept();
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&loops, i] { runLoop(*loops[i]); });
  runLoop(*loops.front());
  for (std::thread& t : pool) t.join();
  return Error::fail("http: server stopped");
}
