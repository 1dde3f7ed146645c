// Hostile clients for bench/hostile.sh, on 127.0.0.1 only.
//   hostile_clients unfinished PORT COUNT SECONDS HEADER_BYTES BODY_BYTES
//     COUNT connections, each sending a header of HEADER_BYTES that announces BODY_BYTES of body,
//     then all of the body but its last byte, and waiting. Prints "held N" once all are sent,
//     and ends after SECONDS in total.
//   hostile_clients beyond PORT EXTRA SECONDS USER PASSWORD
//     Logs in as USER on one connection, then holds served connections until the server refuses
//     one (its cap), tries EXTRA more, each timed from connect to its answer or close, and then
//     makes 20 reports on the logged-in connection. Prints "held N", "refused R answered A
//     slowest_ms S", "saves ok K of 20". Ends after SECONDS at most.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_client.h"

namespace {

using Clock = std::chrono::steady_clock;

int unfinished(int port, int count, Clock::time_point deadline, std::size_t headerBytes,
               std::size_t bodyBytes) {
  std::string head =
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(bodyBytes) + "\r\nX-Pad: ";
  const std::size_t rest = head.size() + 4;  // the pad's line end and the blank line
  head += std::string(headerBytes > rest ? headerBytes - rest : 0, 'p') + "\r\n\r\n";
  const std::string body = "username=" + std::string(bodyBytes - 10, 'u');  // one byte short
  return holdUntil(count, deadline, [&] {
    const int fd = connectLoopback(port);
    if (fd >= 0 && (!sendAll(fd, head) || !sendAll(fd, body))) {
      ::close(fd);
      return -1;
    }
    return fd;
  });
}

constexpr std::string_view kServed = "HEAD /public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

int beyond(int port, int extra, Clock::time_point deadline, const std::string& user,
           const std::string& password) {
  const int writer = connectLoopback(port);
  const std::string login = "username=" + user + "&password=" + password;
  std::string head;
  if (writer < 0 ||
      !sendAll(writer,
               "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(login.size()) + "\r\n\r\n" + login) ||
      readResponse(writer, &head) != 302) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  const std::size_t at = head.find("Set-Cookie: ");
  const std::string cookie = head.substr(at + 12, head.find(';', at) - at - 12);

  std::vector<int> held;
  for (;;) {
    const int fd = connectLoopback(port);
    if (fd < 0) break;
    // HEAD: the answer has a length but no body.
    if (!sendAll(fd, kServed)) {
      ::close(fd);
      break;
    }
    std::string served;
    char buf[4096];
    while (served.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      served.append(buf, static_cast<std::size_t>(n));
    }
    if (!served.starts_with("HTTP/1.1 200")) {
      ::close(fd);
      break;
    }
    held.push_back(fd);
    if (Clock::now() > deadline) break;
  }
  std::printf("held %zu\n", held.size() + 1);

  int refused = 0;
  int answered = 0;
  double slowest = 0;
  for (int i = 0; i < extra && Clock::now() < deadline; ++i) {
    const auto start = Clock::now();
    const int fd = connectLoopback(port);
    int status = 0;
    if (fd >= 0) {
      if (sendAll(fd, "GET /public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) status = readResponse(fd);
      ::close(fd);
    }
    slowest =
        std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    (status == 200 ? answered : refused)++;
  }
  std::printf("refused %d answered %d slowest_ms %.1f\n", refused, answered, slowest);

  int saves = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string form = "name=cap-" + std::to_string(i);
    if (sendAll(writer, "POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                            "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(form.size()) + "\r\n\r\n" + form) &&
        readResponse(writer) == 302) {
      ++saves;
    }
  }
  std::printf("saves ok %d of 20\n", saves);
  std::fflush(stdout);
  for (const int fd : held) ::close(fd);
  ::close(writer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  raiseOpenFilesLimit();
  if (mode == "unfinished" && argc == 7) {
    const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    return unfinished(std::atoi(argv[2]), std::atoi(argv[3]), deadline,
                      std::strtoul(argv[5], nullptr, 10), std::strtoul(argv[6], nullptr, 10));
  }
  if (mode == "beyond" && argc == 7) {
    const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    return beyond(std::atoi(argv[2]), std::atoi(argv[3]), deadline, argv[5], argv[6]);
  }
  std::fprintf(stderr,
               "usage: hostile_clients unfinished PORT COUNT SECONDS HEADER_BYTES BODY_BYTES\n"
               "       hostile_clients beyond PORT EXTRA SECONDS USER PASSWORD\n");
  return 2;
}
