// Responses are parsed by hand so the tests read exactly the bytes the server sent, independent
// of the HTTP library the server itself uses.
#include "support/http_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The sizes are compared first: strncasecmp alone would accept a mere prefix, and it could read
// past the end of a shorter view, which need not end in a null byte.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string ClientResponse::header(std::string_view name) const {
  for (const Header& h : Headers) {
    if (sameName(h.Name, name)) return h.Value;
  }
  return {};
}

std::vector<std::string> ClientResponse::headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const Header& h : Headers) {
    if (sameName(h.Name, name)) out.push_back(h.Value);
  }
  return out;
}

bool ClientResponse::hasHeader(std::string_view name) const { return !headers(name).empty(); }

// The numeric flags rule out any name lookup, so a host such as "localhost" gives -1. Only the
// first address found is tried, and the caller must close the descriptor it gets.
int connectTo(const std::string& host, unsigned short port) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

HTTPClient::HTTPClient(unsigned short port, std::string host) : host_(std::move(host)) {
  fd_ = connectTo(host_, port);
  // With fd_ at -1 the other methods stay callable: sends and reads fail at once, and
  // closedByPeer() returns true.
  if (fd_ < 0) return;
  // The limit holds for each single send or recv, not for a whole response.
  timeval timeout{};
  timeout.tv_sec = 10;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Small writes go out at once, which matters when a test sends a request in pieces with
  // sendRaw().
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HTTPClient::~HTTPClient() {
  if (fd_ >= 0) ::close(fd_);
}

ClientResponse HTTPClient::request(std::string_view method, std::string_view target,
                                   const std::vector<Header>& headers, std::string_view body) {
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  // A colon marks an IPv6 address, which needs brackets here: "::1" is sent as "[::1]".
  text.append("Host: ").append(host_.find(':') == std::string::npos ? host_ : "[" + host_ + "]");
  text.append("\r\n");
  for (const Header& h : headers) text.append(h.Name).append(": ").append(h.Value).append("\r\n");
  if (!body.empty() || method == "POST") {
    text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  text.append("\r\n").append(body);
  // A failed send gives the same empty response, with Status 0, as a failed read.
  if (!sendRaw(text)) return {};
  return readResponse(method == "HEAD");
}

ClientResponse HTTPClient::get(std::string_view target, const std::vector<Header>& headers) {
  return request("GET", target, headers);
}

ClientResponse HTTPClient::postForm(std::string_view target, std::string_view form,
                                    const std::vector<Header>& headers) {
  std::vector<Header> all = headers;
  all.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  return request("POST", target, all, form);
}

bool HTTPClient::sendRaw(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test process. send may also take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HTTPClient::fill() {
  if (fd_ < 0) return false;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool HTTPClient::readLine(std::string& line) {
  std::size_t end;
  // The search starts over from the front after each read, so a line end split between two reads
  // is still found. Bytes after it stay in pending_ for the next caller.
  while ((end = pending_.find("\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  line = pending_.substr(0, end);
  pending_.erase(0, end + 2);
  return true;
}

// Consumes exactly one response from pending_ when its length is known, so that the next one
// starts at the front. The early returns hand back a fresh object instead of res, which keeps
// half-read headers or bodies from reaching the test.
ClientResponse HTTPClient::readResponse(bool forHead) {
  ClientResponse res;
  std::string line;
  // "HTTP/1.1 200 OK"
  if (!readLine(line) || !line.starts_with("HTTP/1.") || line.size() < 12) return {};
  // The status starts at offset 9, after "HTTP/1.", one digit and a blank; with its three digits
  // that makes the minimum of 12 checked above.
  const unsigned status = static_cast<unsigned>(std::strtoul(line.c_str() + 9, nullptr, 10));
  for (;;) {
    if (!readLine(line)) return {};
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    res.Headers.push_back(
        {line.substr(0, colon), std::string(trimBlanks(std::string_view(line).substr(colon + 1)))});
  }
  // These responses may carry a Content-Length without sending a body, and waiting for one would
  // run into the time-out.
  const bool bodiless = forHead || status < 200 || status == 204 || status == 304;
  if (!bodiless) {
    const std::string length = res.header("Content-Length");
    // Chunked coding takes precedence over a Content-Length that is also present.
    if (sameName(res.header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        if (!readLine(line)) return {};
        // The size is hexadecimal and parsing stops at the first other character, so "1a;x=y"
        // gives 26.
        const std::size_t size = std::strtoul(line.c_str(), nullptr, 16);
        // The two extra bytes are the line end behind the chunk's data, which is removed but not
        // added to the body.
        while (pending_.size() < size + 2) {
          if (!fill()) return {};
        }
        res.Body.append(pending_, 0, size);
        pending_.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (!length.empty()) {
      const std::size_t size = std::strtoul(length.c_str(), nullptr, 10);
      while (pending_.size() < size) {
        if (!fill()) return {};
      }
      res.Body = pending_.substr(0, size);
      pending_.erase(0, size);
    } else {
      // With neither header the body lasts until fill() finds no more.
      while (fill()) {
      }
      res.Body = std::move(pending_);
      pending_.clear();
    }
  }
  // Set last, so a nonzero Status means that everything above was read.
  res.Status = status;
  return res;
}

bool HTTPClient::closedByPeer() {
  if (fd_ < 0) return true;
  for (;;) {
    char chunk[16 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      pending_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // EAGAIN or EWOULDBLOCK is the receive time-out: the connection is still open. Other errors,
    // such as a reset, count as closed.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}
