// Hostile clients for bench/hostile.sh, on 127.0.0.1 only.
//   hostile_clients unfinished PORT COUNT SECONDS HEADER_BYTES BODY_BYTES
//     COUNT connections, each sending a header of HEADER_BYTES that announces BODY_BYTES of body,
//     then all of the body but its last byte, and waiting. Prints "held N" once all are sent,
//     and ends after SECONDS in total.
//   hostile_clients beyond PORT EXTRA SECONDS USER PASSWORD
//     Logs in as USER, then holds served connections until the server closes the first of them
//     for a new one (its cap), tries EXTRA more, each timed from connect to its answer or close,
//     and then makes 20 reports on a new connection. Prints "held N", "refused R answered A
//     slowest_ms S", "saves ok K of 20". Ends after SECONDS at most.
//   hostile_clients held PORT COUNT SECONDS
//     COUNT connections, half of them silent, half sending a POST body of 16 KiB a byte every
//     20 s, each one the server closes opened again at once; meanwhile, once all are open, a new
//     client every 250 ms asks GET /public. Prints "held N", then after SECONDS "probes P
//     within_1s W not_answered U slowest_ms S reopened R".
//   hostile_clients slowreaders PORT COUNT SECONDS USER PASSWORD
//     Logs in as USER, then COUNT connections each ask for the dashboard (GET /) and read
//     nothing. Prints the size of the dashboard read whole once first ("dashboard_bytes B"),
//     "held N" once all have asked, and closes them all after SECONDS.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// A new client's GET /public: its status (0 without an answer), and in msOut the time from the
// connect to the answer or the close.
int newClientGetsPublic(int port, double* msOut) {
  const auto start = Clock::now();
  const int fd = connectLoopback(port);
  int status = 0;
  if (fd >= 0) {
    if (sendAll(fd, "GET /public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) status = readResponse(fd);
    ::close(fd);
  }
  *msOut = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return status;
}

// The session cookie of USER, from a login on a connection of its own; "" when it failed.
std::string loginCookie(int port, const std::string& user, const std::string& password) {
  const int fd = connectLoopback(port);
  const std::string login = "username=" + user + "&password=" + password;
  std::string head;
  const bool ok = fd >= 0 &&
                  sendAll(fd,
                          "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(login.size()) + "\r\n\r\n" + login) &&
                  readResponse(fd, &head) == 302;
  if (fd >= 0) ::close(fd);
  const std::size_t at = head.find("Set-Cookie: ");
  if (!ok || at == std::string::npos) return "";
  return head.substr(at + 12, head.find(';', at) - at - 12);
}

constexpr std::size_t kHeldBody = 16384;
const std::string kHeldHead =
    "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
    std::to_string(kHeldBody) + "\r\n\r\n";

int held(int port, int count, int seconds) {
  struct Held {
    int fd = -1;
    bool sends = false;
    Clock::time_point nextByte;
  };
  std::atomic<long> reopened{0};
  const auto open = [&](Held& h) {
    if (h.fd >= 0) ::close(h.fd);
    h.fd = connectLoopback(port);
    if (h.fd >= 0 && h.sends && !sendAll(h.fd, kHeldHead)) {
      ::close(h.fd);
      h.fd = -1;
    }
    h.nextByte = Clock::now() + std::chrono::seconds(20);
  };
  std::vector<Held> conns(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < conns.size(); ++i) {
    conns[i].sends = i % 2 == 1;
    open(conns[i]);
  }
  std::printf("held %d\n", count);
  std::fflush(stdout);

  std::atomic<bool> done{false};
  std::thread attacker([&] {
    std::vector<pollfd> fds(conns.size());
    char buf[4096];
    while (!done.load()) {
      for (std::size_t i = 0; i < conns.size(); ++i) fds[i] = {conns[i].fd, POLLIN, 0};
      ::poll(fds.data(), fds.size(), 100);
      const auto now = Clock::now();
      for (std::size_t i = 0; i < conns.size(); ++i) {
        Held& h = conns[i];
        if (h.fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          // An answer (a 408) or the close: either way the server let go, so open again.
          if (h.fd >= 0) ::recv(h.fd, buf, sizeof buf, MSG_DONTWAIT);
          open(h);
          reopened.fetch_add(1);
        } else if (h.sends && now >= h.nextByte) {
          sendAll(h.fd, "u");
          h.nextByte = now + std::chrono::seconds(20);
        }
      }
    }
  });

  int probes = 0;
  int within = 0;
  int refused = 0;
  double slowest = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    const auto start = Clock::now();
    double ms = 0;
    const int status = newClientGetsPublic(port, &ms);
    ++probes;
    if (status == 200 && ms <= 1000) ++within;
    if (status != 200) ++refused;
    slowest = std::max(slowest, ms);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(250));
  }
  done.store(true);
  attacker.join();
  std::printf("probes %d within_1s %d not_answered %d slowest_ms %.1f reopened %ld\n", probes,
              within, refused, slowest, reopened.load());
  for (const Held& h : conns) {
    if (h.fd >= 0) ::close(h.fd);
  }
  return 0;
}

int slowReaders(int port, int count, Clock::time_point deadline, const std::string& user,
                const std::string& password) {
  const std::string cookie = loginCookie(port, user, password);
  if (cookie.empty()) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
  // One read whole first, for its size.
  if (const int fd = connectLoopback(port); fd >= 0) {
    std::string head;
    if (sendAll(fd, request) && readResponse(fd, &head) == 200) {
      const std::size_t at = head.find("Content-Length: ");
      std::printf("dashboard_bytes %s\n",
                  at == std::string::npos
                      ? "?"
                      : head.substr(at + 16, head.find('\r', at) - at - 16).c_str());
    }
    ::close(fd);
  }
  return holdUntil(count, deadline, [&] {
    const int fd = connectLoopback(port);
    if (fd >= 0 && !sendAll(fd, request)) {
      ::close(fd);
      return -1;
    }
    return fd;
  });
}

int beyond(int port, int extra, Clock::time_point deadline, const std::string& user,
           const std::string& password) {
  const std::string cookie = loginCookie(port, user, password);
  if (cookie.empty()) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  // Served connections until the server closes the first of them for a new one: the cap.
  std::vector<int> held;
  for (;;) {
    const int fd = connectLoopback(port);
    if (fd < 0) break;
    // HEAD: the answer has a length but no body.
    if (!sendAll(fd, kServed) || readResponse(fd, nullptr, false) != 200) {
      ::close(fd);
      break;
    }
    held.push_back(fd);
    pollfd first{held.front(), POLLIN, 0};
    if (::poll(&first, 1, 0) > 0 || Clock::now() > deadline) break;
  }
  std::printf("held %zu\n", held.size() - 1);

  int refused = 0;
  int answered = 0;
  double slowest = 0;
  for (int i = 0; i < extra && Clock::now() < deadline; ++i) {
    double ms = 0;
    const int status = newClientGetsPublic(port, &ms);
    slowest = std::max(slowest, ms);
    (status == 200 ? answered : refused)++;
  }
  std::printf("refused %d answered %d slowest_ms %.1f\n", refused, answered, slowest);

  int saves = 0;
  const int writer = connectLoopback(port);
  for (int i = 0; i < 20 && writer >= 0; ++i) {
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
  if (writer >= 0) ::close(writer);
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
  if (mode == "held" && argc == 5) {
    return held(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "slowreaders" && argc == 7) {
    const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    return slowReaders(std::atoi(argv[2]), std::atoi(argv[3]), deadline, argv[5], argv[6]);
  }
  std::fprintf(stderr,
               "usage: hostile_clients unfinished PORT COUNT SECONDS HEADER_BYTES BODY_BYTES\n"
               "       hostile_clients beyond PORT EXTRA SECONDS USER PASSWORD\n"
               "       hostile_clients held PORT COUNT SECONDS\n"
               "       hostile_clients slowreaders PORT COUNT SECONDS USER PASSWORD\n");
  return 2;
}
