// The bounds of what one client can make the server hold, and for how long.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/http.h"

// The defaults are the figures the server runs with (nginx's defaults are the anchor); tests pass
// shorter times.
struct ServerLimits {
  // Request line and header lines together; more is answered 431. Room for one line of nginx's
  // 8k (large_client_header_buffers 4 8k) and the rest.
  std::size_t MaxHeaderBytes = std::size_t{16} * 1024;
  // Header lines; more is answered 431 (Apache's LimitRequestFields).
  std::size_t MaxHeaderFields = 100;
  // A request body; more is answered 413 (nginx client_max_body_size, scaled to our forms).
  std::uint64_t MaxBodyBytes = std::uint64_t{16} * 1024;
  // From the accept, or from the first byte of a later request, to the end of its header; then
  // 408 (nginx client_header_timeout).
  std::chrono::milliseconds HeaderTimeout = std::chrono::seconds(60);
  // From the end of the header (or the "100 Continue" it asked for) to the end of its body, however
  // steadily bytes come; then 408.
  std::chrono::milliseconds BodyTimeout = std::chrono::seconds(60);
  // How long a kept-alive connection may wait for its next request (nginx keepalive_timeout).
  std::chrono::milliseconds IdleTimeout = std::chrono::seconds(75);
  // The longest a response may make no progress (nginx send_timeout); then the connection is reset.
  std::chrono::milliseconds SendTimeout = std::chrono::seconds(60);
  // Open client connections at most. At the cap a new connection displaces an older one
  // (ConnectionRegistry); with none to close, it is answered 503 and closed at once.
  std::size_t MaxConnections = 16384;
  // Descriptors of the open-files limit that connections never take (the save's files, the
  // process's own, the new connections let in at the cap while the ones they displace close).
  // The cap is the smaller of MaxConnections and the limit less these and 3 per event loop.
  std::size_t ReservedDescriptors = 64;
  // Threads for requests other than GET and HEAD, which may wait for a save; more wait in line.
  std::size_t WritingThreads = 64;
  // Header lines put on every answer, the server's own refusals (400, 408, 431, 503) included.
  std::vector<Header> AnswerHeaders;
  // Called on a connection's loop each time it begins to wait idle for its next request: for tests
  // that need connections idle in a known order. Null to skip.
  std::function<void()> OnIdle;
};
