// The bounds of what one client can make the server hold, and for how long.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/http.h"

// The defaults are the figures the server runs with, after nginx's; tests pass shorter times.
struct ServerLimits {
  // Request line and header lines together; more is answered 431 (room for one line of nginx's
  // large_client_header_buffers 4 8k and the rest).
  std::size_t MaxHeaderBytes = std::size_t{16} * 1024;
  // Header lines; more is answered 431 (Apache's LimitRequestFields).
  std::size_t MaxHeaderFields = 100;
  // A request body; more is answered 413 (client_max_body_size, scaled to our forms).
  std::uint64_t MaxBodyBytes = std::uint64_t{16} * 1024;
  // From the accept, or a later request's first byte, to the end of its header; then 408.
  std::chrono::milliseconds HeaderTimeout = std::chrono::seconds(60);
  // From the end of the header (or its "100 Continue") to the end of the body; then 408.
  std::chrono::milliseconds BodyTimeout = std::chrono::seconds(60);
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds IdleTimeout = std::chrono::seconds(75);
  // The longest a response may make no progress; then the connection is reset.
  std::chrono::milliseconds SendTimeout = std::chrono::seconds(60);
  // At the cap a new connection displaces an older one (ConnectionRegistry); with none to close,
  // it is answered 503 and closed at once.
  std::size_t MaxConnections = 16384;
  // Descriptors connections never take (the save's files, the process's own, those let in at the
  // cap): the cap is at most the open-files limit less these and 3 per event loop.
  std::size_t ReservedDescriptors = 64;
  // Threads for requests other than GET and HEAD; more wait in line.
  std::size_t WritingThreads = 64;
  // Header lines put on every answer, the server's own refusals (400, 408, 431, 503) included.
  std::vector<Header> AnswerHeaders;
  // Called on a connection's loop each time it begins to wait idle: for tests that need
  // connections idle in a known order.
  std::function<void()> OnIdle;
};
