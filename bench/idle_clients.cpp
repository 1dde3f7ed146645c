// Holds many idle keep-alive connections to the server while something else measures it.
//   idle_clients PORT COUNT SECONDS
// Each connection sends one HEAD /public and reads the answer, so the server has served it and
// keeps it open; then all wait idle. Prints "held N" once all are open, and ends after SECONDS
// in total, whatever happened.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_client.h"

namespace {

constexpr std::string_view kRequest = "HEAD /public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One served keep-alive connection, or -1.
int openServed(int port) {
  const int fd = connectLoopback(port);
  if (fd < 0) return -1;
  if (!sendAll(fd, kRequest) || readResponse(fd, nullptr, false) != 200) {
    ::close(fd);
    return -1;
  }
  return fd;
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

  return holdUntil(count, deadline, [port] { return openServed(port); });
}
