// The HTTP server with a handler that echoes what it was handed, on a loopback port in this
// process.
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/form.h"
#include "server/request_reader.h"
#include "support/http_client.h"
#include "support/own_network.h"
#include "support/server_process.h"

namespace {

// Lets a test hold a request inside its handler while other clients are served.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int entered = 0;  // handlers that reached the gate
};
Gate gate;

// More than the socket buffers hold, in a pattern that shows a lost or repeated piece (a cycle of
// 251 bytes, a prime); made before any server starts, so that no handler waits for it.
const std::shared_ptr<const std::string> kBigBody = [] {
  constexpr std::size_t kSize = std::size_t{64} << 20;
  std::string bytes;
  bytes.reserve(kSize);
  for (std::size_t i = 0; i < 251; ++i) bytes += static_cast<char>('a' + i % 26);
  while (bytes.size() < kSize) bytes.append(bytes, 0, std::min(bytes.size(), kSize - bytes.size()));
  return std::make_shared<const std::string>(std::move(bytes));
}();

// The answer to "/later" is sent from the test's thread, as a page another request is making
// is: once the test calls makeLaterAnswers.
std::vector<Reply> laterReplies;  // guarded by gate.mu
std::atomic<int> laterCalls = 0;  // handlers of "/later" run

void makeLaterAnswers() {
  std::vector<Reply> replies;
  {
    std::lock_guard lock(gate.mu);
    replies.swap(laterReplies);
  }
  for (Reply& reply : replies) {
    Response res;
    res.Body = std::make_shared<const std::string>("made later");
    reply.send(std::move(res));
  }
}

Response echoNow(Request& req);

void echo(Request& req, Reply reply) {
  if (req.Path == "/later") {
    ++laterCalls;
    std::lock_guard lock(gate.mu);
    laterReplies.push_back(std::move(reply));
    ++gate.entered;
    gate.cv.notify_all();
    return;
  }
  reply.send(echoNow(req));
}

Response echoNow(Request& req) {
  if (req.Path == "/throw") throw std::runtime_error("handler failure");
  if (req.Path == "/slow") {
    std::unique_lock lock(gate.mu);
    ++gate.entered;
    gate.cv.notify_all();
    gate.cv.wait_for(lock, std::chrono::seconds(10), [] { return gate.open; });
  }
  // As long as a write that waits for the disk may take: longer than the short deadlines.
  if (req.Path == "/lengthy") std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  Response res;
  if (req.Path == "/header") res.Headers.push_back({"X-Echo", queryValue(req, "v")});
  if (req.Path == "/big") {
    res.Body = kBigBody;
    return res;
  }
  std::string out = "method=" + req.Method + "\npath=" + req.Path + "\nquery=" + req.RawQuery +
                    "\npeer=" + req.PeerHost + "\nbody=" + req.Body + "\n";
  for (const Header& h : req.Headers) out += "header " + h.Name + ": " + h.Value + "\n";
  for (const Param& p : req.QueryParams) out += "query " + p.Name + "=" + p.Value + "\n";
  for (const Param& p : req.BodyParams) out += "form " + p.Name + "=" + p.Value + "\n";
  res.Headers.push_back({"Content-Type", "text/plain"});
  res.Body = std::make_shared<const std::string>(std::move(out));
  return res;
}

void closeGate() {
  std::lock_guard lock(gate.mu);
  gate.open = false;
  gate.entered = 0;
}

void openGate() {
  {
    std::lock_guard lock(gate.mu);
    gate.open = true;
  }
  gate.cv.notify_all();
}

bool waitUntilEntered(int handlers) {
  std::unique_lock lock(gate.mu);
  return gate.cv.wait_for(lock, std::chrono::seconds(10),
                          [handlers] { return gate.entered >= handlers; });
}

// serveHTTP never returns while it serves, so its thread lives as long as the test process. The
// probe that finds it serving ends with the server's close, which gives up the probe's place
// before the client sees it: no test finds the probe among its connections.
void serveEcho(const std::string& address, unsigned short port,
               const ServerLimits& limits = ServerLimits{}) {
  std::thread([address, limits] {
    Result<BoundAddress> bound = bindHTTP(address);
    const Error err =
        bound.ok() ? serveHTTP(std::move(bound.value()), echo, limits) : bound.error();
    ADD_FAILURE() << "serveHTTP returned: " << err.text();
  }).detach();
  for (int i = 0; i < 500; ++i) {
    HTTPClient probe(port);
    if (probe.connected() && probe.get("/ready", {{"Connection", "close"}}).Status == 200) {
      EXPECT_TRUE(probe.closedByPeer());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A server of its own with these limits, started on first use.
unsigned short startEcho(const ServerLimits& limits) {
  const unsigned short p = freeLoopbackPort();
  serveEcho("127.0.0.1:" + std::to_string(p), p, limits);
  return p;
}

// The limits the server runs with.
unsigned short echoPort() {
  static const unsigned short port = startEcho(ServerLimits{});
  return port;
}

constexpr auto kShortTime = std::chrono::milliseconds(500);
const ServerLimits kShortTimes = [] {
  ServerLimits limits;
  limits.HeaderTimeout = kShortTime;
  limits.BodyTimeout = kShortTime;
  limits.IdleTimeout = kShortTime;
  limits.SendTimeout = kShortTime;
  return limits;
}();

unsigned short shortTimesPort() {
  static const unsigned short port = startEcho(kShortTimes);
  return port;
}

// Connections that began to wait idle, on the servers with a cap of four. Never destroyed: the
// servers' threads outlive the tests.
struct IdleCount {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};
IdleCount& idleCount = *new IdleCount;

// A server of its own with a cap of four connections.
unsigned short fourConnectionsPort() {
  ServerLimits limits;
  limits.MaxConnections = 4;
  limits.OnIdle = [] {
    std::lock_guard lock(idleCount.mu);
    ++idleCount.count;
    idleCount.cv.notify_all();
  };
  return startEcho(limits);
}

// Waits until more connections than before began to wait idle.
bool waitUntilIdleMoreThan(int before) {
  std::unique_lock lock(idleCount.mu);
  return idleCount.cv.wait_for(lock, std::chrono::seconds(10),
                               [before] { return idleCount.count > before; });
}

int idleSoFar() {
  std::lock_guard lock(idleCount.mu);
  return idleCount.count;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(HTTPServer, HandsTheHandlerADecodedRequest) {
  HTTPClient client(echoPort());
  ASSERT_TRUE(client.connected());
  const ClientResponse res = client.request("POST", "/a%20b/%C3%BC/x%2Fy?q=a+b&q=%C3%A4&r",
                                            {{"Content-Type", "application/x-www-form-urlencoded"},
                                             {"X-Mixed-Case", "v1"},
                                             {"x-mixed-case", "v2"}},
                                            "name=J%C3%BCrgen&name=2");
  ASSERT_EQ(res.Status, 200u);
  EXPECT_EQ(res.header("Content-Type"), "text/plain");
  for (const std::string want :
       {"method=POST\n", "path=/a b/ü/x/y\n", "query=q=a+b&q=%C3%A4&r\n", "peer=127.0.0.1\n",
        "body=name=J%C3%BCrgen&name=2\n", "header X-Mixed-Case: v1\nheader x-mixed-case: v2\n",
        "query q=a b\nquery q=ä\nquery r=\n", "form name=Jürgen\nform name=2\n"}) {
    EXPECT_TRUE(contains(res.Body, want)) << "missing " << want << " in\n" << res.Body;
  }
}

TEST(HTTPServer, ReadsChunkedAndMultipartBodies) {
  HTTPClient client(echoPort());
  ASSERT_TRUE(
      client.sendRaw("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                     "4\r\nname\r\n5;ext=1\r\n=W%C3\r\n4\r\n%B6x\r\n0\r\nTrailer: t\r\n\r\n"));
  ClientResponse res = client.readResponse();
  ASSERT_EQ(res.Status, 200u);
  EXPECT_TRUE(contains(res.Body, "body=name=W%C3%B6x\n")) << res.Body;
  EXPECT_TRUE(contains(res.Body, "form name=Wöx\n")) << res.Body;

  res = client.request(
      "POST", "/m", {{"Content-Type", "multipart/form-data; boundary=zz"}},
      "--zz\r\nContent-Disposition: form-data; name=\"reason\"\r\n\r\nSpam\r\n--zz--");
  ASSERT_EQ(res.Status, 200u);
  EXPECT_TRUE(contains(res.Body, "form reason=Spam\n")) << res.Body;
}

TEST(HTTPServer, AnswersExpectContinueBeforeTheBody) {
  HTTPClient client(echoPort());
  ASSERT_TRUE(
      client.sendRaw("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 5\r\n\r\n"));
  EXPECT_EQ(client.readResponse().Status, 100u);
  ASSERT_TRUE(client.sendRaw("a=xyz"));
  const ClientResponse res = client.readResponse();
  ASSERT_EQ(res.Status, 200u);
  EXPECT_TRUE(contains(res.Body, "form a=xyz\n")) << res.Body;
}

// Each request of a kept-alive connection that asks for "100 Continue" gets it, not only the first.
TEST(HTTPServer, AnswersExpectContinueForEveryRequestOfAKeptConnection) {
  HTTPClient client(echoPort());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        client.sendRaw("POST /e HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                       "Content-Length: 3\r\n\r\n"))
        << i;
    ASSERT_EQ(client.readResponse().Status, 100u) << "request " << i;
    ASSERT_TRUE(client.sendRaw("a=" + std::to_string(i))) << i;
    const ClientResponse res = client.readResponse();
    ASSERT_EQ(res.Status, 200u) << i;
    EXPECT_TRUE(contains(res.Body, "body=a=" + std::to_string(i) + "\n")) << res.Body;
  }
}

// Every answer carries the time it was sent, as the fixed-width date of RFC 9110 §5.6.7.
TEST(HTTPServer, DatesEachAnswerWhenItIsSent) {
  HTTPClient client(echoPort());
  const std::time_t before = std::time(nullptr);
  const ClientResponse res = client.get("/dated");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(res.Status, 200u);
  const std::string date = res.header("Date");
  std::tm parsed{};
  const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
  ASSERT_NE(end, nullptr) << date;
  EXPECT_EQ(std::string(end), "") << date;
  EXPECT_EQ(date.size(), 29u) << date;
  const std::time_t sent = timegm(&parsed);
  EXPECT_GE(sent, before) << date;
  EXPECT_LE(sent, after) << date;
}

// A request larger than one read chunk takes buffers of their own; once the connection waits idle
// for its next request, it holds none of them.
TEST(HTTPServer, AnIdleConnectionHoldsNoneOfALargeRequestsBuffers) {
  HTTPClient client(echoPort());
  const std::size_t before = mappedRequestBytes();
  ASSERT_EQ(client.get("/large", {{"X-Pad", std::string(10000, 'p')}}).Status, 200u);
  // The connection turns idle just after the answer's last byte left.
  bool given = false;
  for (int i = 0; i < 200 && !given; ++i) {
    given = mappedRequestBytes() <= before;
    if (!given) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(given) << mappedRequestBytes() - before << " bytes still mapped";
}

TEST(HTTPServer, HeadGetsTheLengthOfGetWithoutBody) {
  HTTPClient client(echoPort());
  const ClientResponse get = client.get("/same");
  ASSERT_EQ(get.Status, 200u);
  ASSERT_TRUE(client.sendRaw("HEAD /same HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const ClientResponse head = client.readResponse(true);
  ASSERT_EQ(head.Status, 200u);
  // The echo differs only in its method line: "HEAD" is one byte longer than "GET".
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.Body.size() + 1));
  // A body after the HEAD response would be read as the start of this one.
  const ClientResponse next = client.get("/after");
  EXPECT_EQ(next.Status, 200u);
  EXPECT_TRUE(contains(next.Body, "path=/after\n")) << next.Body;
}

TEST(HTTPServer, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
  HTTPClient client(echoPort());
  for (int i = 0; i < 3; ++i) {
    const ClientResponse res = client.get("/k" + std::to_string(i));
    ASSERT_EQ(res.Status, 200u) << i;
    EXPECT_TRUE(contains(res.Body, "path=/k" + std::to_string(i) + "\n")) << res.Body;
  }
  ASSERT_TRUE(
      client.sendRaw("GET /p1 HTTP/1.1\r\nHost: x\r\n\r\nGET /p2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(contains(client.readResponse().Body, "path=/p1\n"));
  EXPECT_TRUE(contains(client.readResponse().Body, "path=/p2\n"));

  // Writing requests among them, each answered on the writing pool, whose thread then reads on.
  const std::string post = "POST /w HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n";
  ASSERT_TRUE(client.sendRaw(post + "a=1" + "GET /g HTTP/1.1\r\nHost: x\r\n\r\n" + post + "a=2" +
                             post + "a=3"));
  for (const char* want : {"body=a=1\n", "path=/g\n", "body=a=2\n", "body=a=3\n"}) {
    const ClientResponse res = client.readResponse();
    EXPECT_TRUE(contains(res.Body, want)) << want << " in " << res.Status << ":\n" << res.Body;
  }
}

TEST(HTTPServer, ClosesWhenTheClientAsksTo) {
  const struct {
    std::string what, request;
  } cases[] = {
      {"Connection: close", "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0 without keep-alive", "GET /x HTTP/1.0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    HTTPClient client(echoPort());
    ASSERT_TRUE(client.sendRaw(c.request)) << c.what;
    EXPECT_EQ(client.readResponse().Status, 200u) << c.what;
    EXPECT_TRUE(client.closedByPeer()) << c.what;
  }
  HTTPClient client(echoPort());
  ASSERT_TRUE(client.sendRaw("GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  const ClientResponse res = client.readResponse();
  EXPECT_EQ(res.Status, 200u);
  EXPECT_EQ(res.header("Connection"), "keep-alive");
  EXPECT_EQ(client.get("/again").Status, 200u);
}

TEST(HTTPServer, RefusesBadRequests) {
  const ServerLimits limits;
  const std::string longHeader = "X-Long: " + std::string(limits.MaxHeaderBytes, 'a') + "\r\n";
  std::string manyFields;
  for (std::size_t i = 0; i <= limits.MaxHeaderFields; ++i)
    manyFields += "X-" + std::to_string(i) + ": v\r\n";
  const struct {
    std::string what, request;
    unsigned status;
    bool closes;
  } cases[] = {
      {"bad escape in path", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"NUL in path", "GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"CR LF in path", "GET /a%0d%0aSet-Cookie:x HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"path not UTF-8", "GET /%ff HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"target not a path", "GET a/b HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"bad escape in query", "GET /a?x=%g0 HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"query value not UTF-8", "GET /a?x=%c3 HTTP/1.1\r\nHost: x\r\n\r\n", 400, false},
      {"malformed form body",
       "POST /a HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
       "Content-Length: 3\r\n\r\nxyz",
       400, false},
      {"no HTTP at all", "HELLO\r\n\r\n", 400, true},
      {"header block too large", "GET / HTTP/1.1\r\nHost: x\r\n" + longHeader + "\r\n", 431, true},
      {"too many header lines", "GET / HTTP/1.1\r\nHost: x\r\n" + manyFields + "\r\n", 431, true},
      {"declared body too large",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(limits.MaxBodyBytes + 1) +
           "\r\n\r\nabc",
       413, true},
      // Framing as RFC 9112 requires it (sections 3.2, 6.3, 7.1).
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, true},
      {"two Host lines", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, true},
      {"two Host lines in HTTP/1.0", "GET / HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400, true},
      {"coding other than chunked",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /smuggled "
       "HTTP/1.1\r\n\r\n",
       400, true},
      {"chunked not last", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
       400, true},
      {"coding beside a length",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\nContent-Length: 1\r\n\r\nx",
       400, true},
      {"the same length twice",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", 400, true},
      {"a list of lengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1, 1\r\n\r\nx", 400,
       true},
      {"bare LF in a chunked body",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\n0\n\n", 400, true},
      {"bare LF in the header", "GET / HTTP/1.1\nHost: x\n\n", 400, true},
      {"two framings",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400, true},
      {"bad chunk size", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       400, true},
      {"unknown expectation",
       "POST / HTTP/1.1\r\nHost: x\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx", 417, true},
  };
  for (const auto& c : cases) {
    HTTPClient client(echoPort());
    ASSERT_TRUE(client.sendRaw(c.request)) << c.what;
    const ClientResponse res = client.readResponse();
    EXPECT_EQ(res.Status, c.status) << c.what;
    if (c.closes) {
      EXPECT_TRUE(client.closedByPeer()) << c.what;
    } else {
      EXPECT_EQ(client.get("/next").Status, 200u) << c.what << ": connection not kept";
    }
  }
}

// The request line and header lines, each with its CRLF, up to MaxHeaderBytes together, and up
// to MaxHeaderFields lines; one byte or one line more is refused.
TEST(HTTPServer, TakesAHeaderOfExactlyItsBoundsAndRefusesOneMore) {
  const ServerLimits limits;
  const auto withBytes = [&](std::size_t total) {
    const std::string head = "GET /bound HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    return head + std::string(total - head.size() - 2, 'p') + "\r\n\r\n";
  };
  const auto withFields = [](std::size_t fields) {
    std::string request = "GET /bound HTTP/1.1\r\nHost: x\r\n";
    for (std::size_t i = 1; i < fields; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
    return request + "\r\n";
  };
  const struct {
    std::string what, request;
    unsigned status;
  } cases[] = {
      {"lines of exactly the bound", withBytes(limits.MaxHeaderBytes), 200},
      {"a byte more", withBytes(limits.MaxHeaderBytes + 1), 431},
      {"exactly the most lines", withFields(limits.MaxHeaderFields), 200},
      {"a line more", withFields(limits.MaxHeaderFields + 1), 431},
  };
  for (const auto& c : cases) {
    HTTPClient client(echoPort());
    ASSERT_TRUE(client.sendRaw(c.request)) << c.what;
    EXPECT_EQ(client.readResponse().Status, c.status) << c.what;
  }
}

TEST(HTTPServer, RefusesAChunkedBodyOverTheLimitWhileReadingIt) {
  const std::size_t limit = ServerLimits{}.MaxBodyBytes;
  HTTPClient client(echoPort());
  // Each chunk alone is small; only their sum is over the bound.
  std::string request = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "400\r\n" + std::string(0x400, 'x') + "\r\n";
  for (std::size_t sent = 0; sent <= limit; sent += 0x400) request += chunk;
  client.sendRaw(request);  // no last chunk: the answer must not wait for the end
  EXPECT_EQ(client.readResponse().Status, 413u);
  EXPECT_TRUE(client.closedByPeer());

  // Exactly the limit is still taken, in either framing.
  HTTPClient fits(echoPort());
  const std::string body(limit, 'y');
  EXPECT_EQ(fits.request("POST", "/fits", {}, body).Status, 200u);
  std::string chunked = "POST /fits HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t sent = 0; sent < limit; sent += 0x400) chunked += chunk;
  ASSERT_TRUE(fits.sendRaw(chunked + "0\r\n\r\n"));
  EXPECT_EQ(fits.readResponse().Status, 200u);
}

TEST(HTTPServer, EndsAConnectionThatStallsOrIdles) {
  const struct {
    std::string what, sent;
    unsigned status;  // 0: closed without an answer
  } cases[] = {
      {"never sends a byte", "", 0},
      {"header never finished", "GET / HTTP/1.1\r\nHost: x\r\n", 408},
      {"body stalls", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 408},
      {"chunked body stalls",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 408},
      {"idle after an answer", "GET /once HTTP/1.1\r\nHost: x\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    HTTPClient client(shortTimesPort());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.sent.empty() || client.sendRaw(c.sent)) << c.what;
    EXPECT_EQ(client.readResponse().Status, c.status) << c.what;
    EXPECT_TRUE(client.closedByPeer()) << c.what;
    // Ended by the deadline, not refused at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShortTime * 9 / 10) << c.what;
  }
}

// Only the idle time is short here, so a close within the client's wait can come from nothing
// else: not from a deadline of the answer's writing left running.
TEST(HTTPServer, ClosesAKeptAliveConnectionAtTheIdleDeadlineWhicheverThreadAnswered) {
  static const unsigned short port = [] {
    ServerLimits limits;
    limits.IdleTimeout = kShortTime;
    return startEcho(limits);
  }();
  const struct {
    std::string what, request;
  } cases[] = {
      {"answered on its loop", "GET /once HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"answered on the writing pool",
       "POST /once HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    HTTPClient client(port);
    ASSERT_TRUE(client.sendRaw(c.request)) << c.what;
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(client.readResponse().Status, 200u) << c.what;
    EXPECT_TRUE(client.closedByPeer()) << c.what;
    EXPECT_GE(std::chrono::steady_clock::now() - answered, kShortTime * 9 / 10) << c.what;
  }
}

TEST(HTTPServer, AHeaderAndABodyEachHaveTheirTimeHoweverSteadilyBytesCome) {
  // A header sent a byte at a time never gets longer than the header time.
  HTTPClient header(shortTimesPort());
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(40, 'a');
  std::size_t sent = 0;
  while (sent < request.size() && header.sendRaw(request.substr(sent, 1))) {
    ++sent;
    std::this_thread::sleep_for(kShortTime / 5);
  }
  EXPECT_LT(sent, request.size());
  EXPECT_EQ(header.readResponse().Status, 408u);

  // Nor a body longer than the body time from the end of its header, though no pause between
  // its bytes comes near that time.
  HTTPClient body(shortTimesPort());
  ASSERT_TRUE(body.sendRaw("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n"));
  const auto start = std::chrono::steady_clock::now();
  sent = 0;
  while (sent < 40 && body.sendRaw("z")) {
    ++sent;
    std::this_thread::sleep_for(kShortTime / 5);
  }
  EXPECT_LT(sent, 40u);
  EXPECT_EQ(body.readResponse().Status, 408u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kShortTime * 9 / 10);

  // A body that comes in pauses within that time is read to its end.
  HTTPClient paused(shortTimesPort());
  ASSERT_TRUE(paused.sendRaw("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n"));
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(kShortTime / 10);
    ASSERT_TRUE(paused.sendRaw("z")) << i;
  }
  const ClientResponse res = paused.readResponse();
  EXPECT_EQ(res.Status, 200u);
  EXPECT_TRUE(contains(res.Body, "body=zzzz\n")) << res.Body;
}

// The body's time runs from the end of its header, however long the header took: a header that
// used most of its own time leaves the body its whole time, not the header's rest.
TEST(HTTPServer, TheBodyTimeRunsFromTheEndOfTheHeader) {
  HTTPClient client(shortTimesPort());
  for (const char* piece : {"POST /b HTTP/1.1\r\n", "Host: x\r\n", "Content-Length: 4\r\n"}) {
    ASSERT_TRUE(client.sendRaw(piece));
    std::this_thread::sleep_for(kShortTime / 5);
  }
  ASSERT_TRUE(client.sendRaw("\r\n"));
  const auto headerEnd = std::chrono::steady_clock::now();
  EXPECT_EQ(client.readResponse().Status, 408u);
  EXPECT_GE(std::chrono::steady_clock::now() - headerEnd, kShortTime * 9 / 10);
}

// The deadline of the request's header or body is over once the request is in: a handler that
// takes longer, as a write waiting for its save may, is answered once, and the connection goes on.
TEST(HTTPServer, AHandlerOutlastingTheRequestDeadlinesIsAnsweredOnce) {
  for (const char* method : {"GET", "POST"}) {
    HTTPClient client(shortTimesPort());
    ASSERT_TRUE(client.sendRaw(std::string(method) +
                               " /lengthy HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nz"));
    const ClientResponse first = client.readResponse();
    EXPECT_EQ(first.Status, 200u) << method;
    EXPECT_TRUE(contains(first.Body, "method=" + std::string(method))) << method << first.Body;
    EXPECT_EQ(client.get("/after").Status, 200u) << method;
  }
}

// A page request pipelined behind a writing one waits in the buffer until the write is answered,
// then runs on the connection's loop with its own deadline: a handler outlasting it gets no 408
// written beside its answer.
TEST(HTTPServer, APageBehindAWriteIsAnsweredOnceOnItsLoop) {
  HTTPClient client(shortTimesPort());
  ASSERT_TRUE(
      client.sendRaw("POST /w HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\na=1"
                     "GET /lengthy HTTP/1.1\r\nHost: x\r\n\r\n"));
  const ClientResponse write = client.readResponse();
  EXPECT_EQ(write.Status, 200u);
  EXPECT_TRUE(contains(write.Body, "body=a=1\n")) << write.Body;
  const ClientResponse page = client.readResponse();
  EXPECT_EQ(page.Status, 200u);
  EXPECT_TRUE(contains(page.Body, "path=/lengthy\n")) << page.Body;
  // Nothing more: the connection idles until its deadline closes it.
  EXPECT_EQ(client.readResponse().Status, 0u);
}

// GET is answered on the connection's loop; POST runs its handler on the writing pool and is
// written by the loop.
constexpr const char* kBigRequests[] = {
    "GET /big HTTP/1.1\r\nHost: x\r\n\r\n",
    "POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
};

TEST(HTTPServer, EndsAResponseTheClientDoesNotRead) {
  for (const char* request : kBigRequests) {
    HTTPClient client(shortTimesPort());
    ASSERT_TRUE(client.sendRaw(request));
    // More than the socket buffers take, so the write stalls until the deadline ends it.
    std::this_thread::sleep_for(kShortTime * 3);
    EXPECT_EQ(client.readResponse().Status, 0u) << request;
    EXPECT_TRUE(client.closedByPeer()) << request;
  }
}

// The send time runs from the last progress, in every way an answer is written: a client that
// takes a large answer in pieces, with pauses shorter than the send time, gets all of it though
// that takes longer than the send time in all.
TEST(HTTPServer, AClientThatTakesALargeAnswerSlowlyButSteadilyGetsItWhole) {
  for (const char* request : kBigRequests) {
    const int fd = connectTo("127.0.0.1", shortTimesPort());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request, std::strlen(request), MSG_NOSIGNAL),
              static_cast<ssize_t>(std::strlen(request)));
    const auto start = std::chrono::steady_clock::now();
    std::string piece(std::size_t{1} << 20, '\0');
    std::size_t got = 0;  // header and body; the body alone is 64 MiB
    bool ended = false;
    // Pieces of 8 MiB, each after a pause of 3/10 of the send time: 8 pauses at least.
    for (int pause = 0; pause < 20 && !ended && got < kBigBody->size(); ++pause) {
      std::this_thread::sleep_for(kShortTime * 3 / 10);
      for (std::size_t taken = 0; taken < (std::size_t{8} << 20) && got < kBigBody->size();) {
        const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
        ended = n <= 0;
        if (ended) break;
        got += static_cast<std::size_t>(n);
        taken += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
    EXPECT_FALSE(ended) << request << ": closed after " << got << " bytes";
    EXPECT_GE(got, kBigBody->size()) << request;
    EXPECT_GT(std::chrono::steady_clock::now() - start, kShortTime * 2) << request;
  }
}

TEST(HTTPServer, ALargeAnswerArrivesWholeAndTheConnectionGoesOn) {
  for (const char* request : kBigRequests) {
    HTTPClient client(echoPort());
    ASSERT_TRUE(client.sendRaw(request));
    const ClientResponse big = client.readResponse();
    EXPECT_EQ(big.Status, 200u) << request;
    EXPECT_EQ(big.Body.size(), kBigBody->size()) << request;
    EXPECT_TRUE(big.Body == *kBigBody) << request;
    EXPECT_EQ(client.postForm("/next", "a=1").Status, 200u) << request;
  }
  HTTPClient client(echoPort());
  ASSERT_TRUE(client.sendRaw("HEAD /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  const ClientResponse head = client.readResponse(true);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(kBigBody->size()));
  EXPECT_TRUE(contains(client.get("/after").Body, "path=/after\n"));
}

// A client that goes away in the middle of a large answer, after reading a part of it or none,
// ends only its own connection: a write to a reset connection raises SIGPIPE, which must not end
// the server.
TEST(HTTPServer, AClientGoneInTheMiddleOfALargeAnswerEndsOnlyItsConnection) {
  for (const char* request : kBigRequests) {
    // Each a few times: where the reset meets the write varies.
    for (const int readFirst : {0, 0, 0, 0, 1 << 20, 1 << 20, 1 << 20, 1 << 20}) {
      const int fd = connectTo("127.0.0.1", echoPort());
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, request, std::strlen(request), MSG_NOSIGNAL),
                static_cast<ssize_t>(std::strlen(request)));
      std::string part(64 << 10, '\0');
      for (ssize_t got = 0; got < readFirst;) {
        const ssize_t n = ::recv(fd, part.data(), part.size(), 0);
        if (n <= 0) break;
        got += n;
      }
      const linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      HTTPClient next(echoPort());
      EXPECT_TRUE(contains(next.get("/after").Body, "path=/after\n")) << request << readFirst;
    }
  }
}

// At the cap a new connection is served, and the one closed for it is the one that waited
// longest in the middle of a request (or without one), then the one idle longest; never the one
// whose request is handled. Each connection below is in its phase before the next is opened.
TEST(HTTPServer, AtTheCapANewConnectionClosesTheOneThatWaitedLongest) {
  const unsigned short port = fourConnectionsPort();
  closeGate();
  HTTPClient busy(port);
  ASSERT_TRUE(busy.sendRaw("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(waitUntilEntered(1));
  const int idleBefore = idleSoFar();
  HTTPClient idle(port);
  ASSERT_EQ(idle.get("/idle").Status, 200u);
  // The server counts it idle once its answer's write has completed, which the client cannot
  // see; only then may the newcomers below come, or they could be idle before it.
  ASSERT_TRUE(waitUntilIdleMoreThan(idleBefore));
  HTTPClient midHeader(port);
  ASSERT_TRUE(midHeader.sendRaw("GET /h HTTP/1.1\r\nHo"));
  HTTPClient midBody(port);
  ASSERT_TRUE(midBody.sendRaw("POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab"));

  const struct {
    const char* what;
    HTTPClient& closed;
  } steps[] = {
      {"the oldest unfinished request, though an idle one waited longer", midHeader},
      {"the next unfinished one", midBody},
      {"then the idle one that waited longest", idle},
  };
  std::vector<std::unique_ptr<HTTPClient>> newcomers;
  for (const auto& step : steps) {
    newcomers.push_back(std::make_unique<HTTPClient>(port));
    EXPECT_EQ(newcomers.back()->get("/new").Status, 200u) << step.what;
    EXPECT_TRUE(step.closed.closedByPeer()) << step.what;
  }
  openGate();
  EXPECT_EQ(busy.readResponse().Status, 200u) << "the handled request's connection was closed";
  for (const auto& newcomer : newcomers) EXPECT_EQ(newcomer->get("/still").Status, 200u);
}

TEST(HTTPServer, AtTheCapWithEveryConnectionBusyANewOneIsRefusedAtOnce) {
  const unsigned short port = fourConnectionsPort();
  closeGate();
  std::vector<std::unique_ptr<HTTPClient>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<HTTPClient>(port));
    ASSERT_TRUE(
        busy.back()->sendRaw("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  }
  ASSERT_TRUE(waitUntilEntered(4));
  HTTPClient beyond(port);
  EXPECT_EQ(beyond.get("/beyond").Status, 503u);
  EXPECT_TRUE(beyond.closedByPeer());
  openGate();
  for (const auto& client : busy) EXPECT_EQ(client->readResponse().Status, 200u);
  // Their requests answered, they wait idle, and a new connection takes the place of one.
  HTTPClient after(port);
  EXPECT_EQ(after.get("/after").Status, 200u);
}

TEST(HTTPServer, PutsTheAnswerHeadersOnEveryAnswerItsOwnRefusalsIncluded) {
  ServerLimits limits = kShortTimes;
  limits.AnswerHeaders = {{"X-Every", "one"}, {"X-Answer", "two"}};
  const unsigned short port = startEcho(limits);
  const std::string longHeader = "X-Long: " + std::string(limits.MaxHeaderBytes, 'a') + "\r\n";
  const struct {
    std::string what, request;
    unsigned status;
  } cases[] = {
      {"an answer of the handler", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"a failing handler", "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n", 500},
      {"a bad request", "HELLO\r\n\r\n", 400},
      {"a header too large", "GET / HTTP/1.1\r\nHost: x\r\n" + longHeader + "\r\n", 431},
      {"a header that never ends", "GET / HTTP/1.1\r\nHost: x\r\n", 408},
  };
  const auto expectHeaders = [](const ClientResponse& res, const std::string& what) {
    EXPECT_EQ(res.headers("X-Every"), std::vector<std::string>{"one"}) << what;
    EXPECT_EQ(res.headers("X-Answer"), std::vector<std::string>{"two"}) << what;
  };
  for (const auto& c : cases) {
    HTTPClient client(port);
    ASSERT_TRUE(client.sendRaw(c.request)) << c.what;
    const ClientResponse res = client.readResponse();
    EXPECT_EQ(res.Status, c.status) << c.what;
    expectHeaders(res, c.what);
  }

  // Beyond the cap with the one connection busy in its handler, so that none can be displaced.
  limits.MaxConnections = 1;
  const unsigned short cappedPort = startEcho(limits);
  closeGate();
  HTTPClient busy(cappedPort);
  ASSERT_TRUE(busy.sendRaw("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(waitUntilEntered(1));
  HTTPClient beyond(cappedPort);
  const ClientResponse refused = beyond.get("/beyond");
  openGate();
  EXPECT_EQ(refused.Status, 503u);
  expectHeaders(refused, "beyond the cap");
}

TEST(HTTPServer, HandlerFailureAnswers500AndServingGoesOn) {
  HTTPClient client(echoPort());
  EXPECT_EQ(client.get("/throw").Status, 500u);
  EXPECT_EQ(client.get("/fine").Status, 200u);
}

TEST(HTTPServer, NoRequestByteEndsAResponseHeaderLine) {
  HTTPClient client(echoPort());
  const ClientResponse res = client.get("/header?v=a%0d%0aX-Injected:%201");
  EXPECT_EQ(res.Status, 500u);
  EXPECT_FALSE(res.hasHeader("X-Injected"));
  EXPECT_EQ(client.get("/header?v=plain").header("X-Echo"), "plain");
}

TEST(HTTPServer, ASlowClientOrHandlerHoldsUpNoOne) {
  closeGate();
  // A writing request, as the ones that wait for a save: a page's handler runs on its loop and
  // holds up that loop's other connections (and, on the first loop, the accepts) while it runs.
  HTTPClient slow(echoPort());
  ASSERT_TRUE(slow.sendRaw("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(waitUntilEntered(1));
  HTTPClient halfSent(echoPort());
  ASSERT_TRUE(halfSent.sendRaw("GET /half HTTP/1.1\r\nHo"));

  HTTPClient other(echoPort());
  EXPECT_EQ(other.get("/quick").Status, 200u);
  openGate();
  EXPECT_EQ(slow.readResponse().Status, 200u);
  ASSERT_TRUE(halfSent.sendRaw("st: x\r\n\r\n"));
  EXPECT_EQ(halfSent.readResponse().Status, 200u);
}

// A page that another request is making is waited for off the loop's thread: meanwhile every loop
// answers others (connections go to the loops in turn), and once it is made its answer is written,
// from the thread that made it, by the handler's one run; then the request pipelined behind it is
// answered.
TEST(HTTPServer, APageMadeElsewhereIsWaitedForWithoutHoldingUpItsLoop) {
  closeGate();
  laterCalls = 0;
  HTTPClient waiting(echoPort());
  ASSERT_TRUE(
      waiting.sendRaw("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /after HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(waitUntilEntered(1));
  for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
    HTTPClient other(echoPort());
    EXPECT_EQ(other.get("/quick").Status, 200u) << i;
  }
  makeLaterAnswers();
  openGate();
  const ClientResponse page = waiting.readResponse();
  EXPECT_EQ(page.Status, 200u);
  EXPECT_EQ(page.Body, "made later");
  EXPECT_EQ(laterCalls, 1);
  EXPECT_TRUE(contains(waiting.readResponse().Body, "path=/after\n"));
}

TEST(ServeHTTP, AnEmptyHostServesIPv4AndIPv6AndReportsIPv4PeersPlain) {
  if (!inOwnNetwork()) {
    const OwnNetworkRun run = rerunInOwnNetwork();
    if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
    EXPECT_EQ(run.Status, 0) << run.Output;
    return;
  }
  const unsigned short port = freeLoopbackPort();
  serveEcho(":" + std::to_string(port), port);
  for (const std::string host : {"127.0.0.1", "::1", kOwnNetworkAddress}) {
    HTTPClient client(port, host);
    ASSERT_TRUE(client.connected()) << host;
    const ClientResponse res = client.get("/peer");
    EXPECT_TRUE(contains(res.Body, "peer=" + host + "\n")) << host << ":\n" << res.Body;
  }
}

TEST(BindHTTP, ReturnsTheSystemErrorWhenItCannotListen) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string inUse = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const Result<BoundAddress> taken = bindHTTP(inUse);
  ::close(holder);
  ASSERT_FALSE(taken.ok());
  const Error& err = taken.error();
  EXPECT_TRUE(contains(err.text(), "Address already in use")) << err.text();
  EXPECT_TRUE(contains(err.text(), inUse)) << err.text();

  const Result<BoundAddress> noPort = bindHTTP("127.0.0.1");
  ASSERT_FALSE(noPort.ok());
  EXPECT_TRUE(contains(noPort.error().text(), "missing port")) << noPort.error().text();
}

}  // namespace
