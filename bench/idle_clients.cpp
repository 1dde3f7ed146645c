// Holds many idle keep-alive connections to the server while something else measures it.
//   idle_clients PORT COUNT SECONDS
// Each connection sends one HEAD /public and reads the answer, so the server has served it and
// keeps it open; then all wait idle. Prints "held N" once all are open, and ends after SECONDS
// in total, whatever happened.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kRequest = "HEAD /public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

void raiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// One served keep-alive connection, or -1.
int openServed(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(kRequest.size())) {
    ::close(fd);
    return -1;
  }
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head.starts_with("HTTP/1.1 200") ? fd : (::close(fd), -1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: idle_clients PORT COUNT SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
  raiseOpenFilesLimit();

  std::vector<int> held;
  held.reserve(static_cast<std::size_t>(count));
  int failed = 0;
  while (static_cast<int>(held.size()) < count && failed < 100 &&
         std::chrono::steady_clock::now() < deadline) {
    const int fd = openServed(port);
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
  return held.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
