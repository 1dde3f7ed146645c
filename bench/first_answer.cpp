// Time from process start to the first answered request: starts the server given on the command
// line (with the environment of this process), polls GET /public on PORT and prints the time of
// the first 200 in milliseconds. Gives up after ten seconds; always ends the server it started.
//   first_answer PORT SERVER
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kRequest =
    "GET /public HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

bool answered(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) > 0) {
    char buf[32] = {};
    const ssize_t n = ::recv(fd, buf, sizeof buf - 1, MSG_WAITALL);
    ok = n > 12 && std::string_view(buf).starts_with("HTTP/1.1 200");
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_answer PORT SERVER\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::execl(argv[2], argv[2], static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  bool ok = false;
  const auto deadline = start + std::chrono::seconds(10);
  while (!(ok = answered(port)) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  if (!ok) {
    std::fprintf(stderr, "no answer within 10 s\n");
    return 1;
  }
  std::printf("first_answer_ms %.1f\n", ms);
  return 0;
}
