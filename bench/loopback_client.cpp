#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

void raiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int readResponse(int fd, std::string* headOut, bool hasBody, std::string* bodyOut) {
  std::string data;
  char buf[16384];
  std::size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, end);
  std::size_t length = 0;
  for (std::string_view key : {"Content-Length: ", "content-length: "}) {
    if (const std::size_t at = head.find(key); at != std::string::npos) {
      length = std::strtoul(head.c_str() + at + key.size(), nullptr, 10);
    }
  }
  while (hasBody && data.size() < end + 4 + length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (headOut) *headOut = head;
  if (bodyOut) *bodyOut = hasBody ? data.substr(end + 4, length) : "";
  return head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : 0;
}

int holdUntil(int count, std::chrono::steady_clock::time_point deadline,
              const std::function<int()>& open) {
  std::vector<int> held;
  held.reserve(static_cast<std::size_t>(count));
  int failed = 0;
  while (static_cast<int>(held.size()) < count && failed < 100 &&
         std::chrono::steady_clock::now() < deadline) {
    const int fd = open();
    if (fd < 0) {
      ++failed;
      continue;
    }
    held.push_back(fd);
  }
  std::printf("held %zu\n", held.size());
  std::fflush(stdout);
  std::this_thread::sleep_until(deadline);
  for (const int fd : held) ::close(fd);
  return static_cast<int>(held.size()) == count ? 0 : 1;
}
