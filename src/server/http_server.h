// The HTTP/1.1 server: hands each request on an address's connections to a handler.
#pragma once

#include <string>
#include <utility>

#include "error.h"
#include "server/http.h"
#include "server/server_limits.h"

// A socket bound to an address but not listening yet: nobody can connect before serveHTTP.
class BoundAddress {
 public:
  ~BoundAddress();
  BoundAddress(BoundAddress&& other) noexcept;

  // The address as given, but with the port the system chose where the given one was 0.
  const std::string& address() const { return address_; }

 private:
  friend Result<BoundAddress> bindHTTP(const std::string& address);
  friend Error serveHTTP(BoundAddress bound, const Handler& handler, const ServerLimits& limits);
  BoundAddress(std::string address, int fd, bool v6)
      : address_(std::move(address)), fd_(fd), v6_(v6) {}
  std::string address_;
  int fd_ = -1;
  bool v6_ = false;
};

// Binds to address ("host:port", empty host for all interfaces; port 0 or none: any free one), or
// returns the system's error (for example an address in use).
Result<BoundAddress> bindHTTP(const std::string& address);

// Serves on the bound address until an error ends serving; returns that error.
Error serveHTTP(BoundAddress bound, const Handler& handler, const ServerLimits& limits);
