// The HTTP/1.1 server: accepts connections on an address and hands each request to a handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "server/http.h"

// What one client can make the server hold, and for how long. The defaults are the figures the
// server runs with (nginx's defaults are the anchor); tests pass shorter times.
struct ServerLimits {
  // Request line and header lines together; more is answered 431. nginx takes lines of up to 8k
  // each (large_client_header_buffers 4 8k); this leaves room for one such line and the rest.
  std::size_t MaxHeaderBytes = std::size_t{16} * 1024;
  // Header lines; more is answered 431 (Apache's LimitRequestFields).
  std::size_t MaxHeaderFields = 100;
  // A request body; more is answered 413 (nginx client_max_body_size, scaled down to our forms:
  // the largest is a one-line reason text).
  std::uint64_t MaxBodyBytes = std::uint64_t{16} * 1024;
  // From the accept, or from the first byte of a later request, to the end of its header; then
  // 408 (nginx client_header_timeout).
  std::chrono::milliseconds HeaderTimeout = std::chrono::seconds(60);
  // The longest pause between two reads of a body; then 408 (nginx client_body_timeout).
  std::chrono::milliseconds BodyTimeout = std::chrono::seconds(60);
  // How long a kept-alive connection may wait for its next request (nginx keepalive_timeout).
  std::chrono::milliseconds IdleTimeout = std::chrono::seconds(75);
  // The longest pause between two writes of a response (nginx send_timeout).
  std::chrono::milliseconds SendTimeout = std::chrono::seconds(60);
  // Open client connections at most; beyond, a new connection is answered 503 and closed at once.
  std::size_t MaxConnections = 16384;
  // Descriptors of the open-files limit that connections never take: the save's temporary file,
  // its directory and the file it replaces, and the process's own (standard streams, listener,
  // the data file's lock). The cap is the smaller of MaxConnections and the limit less these and
  // the three descriptors of each event loop (one per core).
  std::size_t ReservedDescriptors = 64;
  // Threads for requests other than GET and HEAD, which may wait for a save to reach the disk;
  // more such requests wait in line. Saves are shared by everyone waiting (group commit), so a
  // few dozen keep the disk busy.
  std::size_t WritingThreads = 64;
  // Header lines put on every answer, the server's own refusals (400, 408, 431, 503) included.
  std::vector<Header> AnswerHeaders;
};

// A socket bound to an address but not listening yet: nobody can connect before serveHTTP.
class BoundAddress {
 public:
  ~BoundAddress();
  BoundAddress(BoundAddress&& other) noexcept;
  BoundAddress& operator=(BoundAddress&&) = delete;

 private:
  friend Result<BoundAddress> bindHTTP(const std::string& address);
  friend Error serveHTTP(BoundAddress bound, Handler handler, const ServerLimits& limits);
  BoundAddress(std::string address, int fd, bool v6) : address_(std::move(address)), fd_(fd), v6_(v6) {}
  std::string address_;
  int fd_ = -1;
  bool v6_ = false;
};

// Binds to address ("host:port", empty host for all interfaces), or returns the system's error
// (for example an address in use).
Result<BoundAddress> bindHTTP(const std::string& address);

// Listens on the bound address and serves until an error ends serving; returns that error. Each
// connection is served concurrently with all others.
Error serveHTTP(BoundAddress bound, Handler handler, const ServerLimits& limits);
// bindHTTP and serveHTTP in one.
Error serveHTTP(const std::string& address, Handler handler, const ServerLimits& limits);
