// Clients that ask for /public and never read the answer, over a real link (a veth pair between
// two network namespaces: over loopback the kernel takes a whole answer at once, so nothing
// stalls there). They hold the server's places only while no new client needs one, and cost it
// little memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file_writer.h"
#include "support/http_client.h"
#include "support/own_network.h"
#include "support/records.h"
#include "support/server_process.h"
#include "support/veth_pair.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kStalledReaders = 1000;
// With this limit the cap is well under the stalled readers (915 on 15 cores).
constexpr unsigned kOpenFiles = 1024;
constexpr int kReceiveBuffer = 4096;
constexpr int kProbes = 50;
constexpr auto kProbeEvery = milliseconds(100);
// The stalled readers ask anew on one connection the server closed this often (50 a second), so
// that they keep the server at its cap.
constexpr auto kRenewEvery = milliseconds(20);
constexpr auto kAnsweredWithin = milliseconds(1000);
constexpr std::size_t kMostGrowthKiB = std::size_t{512} * 1024;

// 3000 confirmed reports: a /public of about 300 KB, far more than the socket buffers of a
// client that reads nothing hold.
DB manyConfirmed() {
  DB db;
  for (std::int64_t id = 3000; id >= 1; --id) {
    db.Reports.pushBack(
        makeReport(id, "gemeldet." + std::to_string(id) + ".name", kStatusConfirmed));
  }
  db.NextID = 3001;
  return db;
}

// A client in the clients' namespace that asks for /public, with a receive buffer of 4 KiB set
// before it connects, and then reads nothing; -1 when it could not ask.
int stalledReader(const VethPair& link, unsigned short port) {
  return link.onClientSide([port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, VethPair::kServerAddress, &to.sin_addr);
    static constexpr std::string_view kRequest = "GET /public HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(kRequest.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  });
}

std::string localAddressOf(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  char text[INET_ADDRSTRLEN] = "";
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
  }
  return text;
}

// A line of the process's status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::size_t statusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoul(line.substr(key.size() + 1));
  }
  return 0;
}

// The first of the readers that the server has closed (or that never got to ask), or null.
int* firstClosed(std::vector<int>& readers) {
  std::vector<pollfd> polled;
  for (const int fd : readers) polled.push_back({fd, POLLRDHUP, 0});
  if (::poll(polled.data(), polled.size(), 0) < 0) return nullptr;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i] < 0 || (polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      return &readers[i];
    }
  }
  return nullptr;
}

}  // namespace

TEST(StalledReaders, KeepNoNewClientOutAndHoldLittleMemory) {
  if (!inOwnNetwork()) {
    const OwnNetworkRun run = rerunInOwnNetwork();
    if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
    EXPECT_EQ(run.Status, 0) << run.Output;
    return;
  }
  // The test's own sockets: the readers, the probes, the server's start.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_cur, 2 * static_cast<rlim_t>(kStalledReaders));

  const VethPair link;
  ASSERT_TRUE(link.error().empty()) << link.error();
  const unsigned short port = 8080;  // this namespace is the test's own
  ServerProcess server({.Env = {{"ADDR", std::string(VethPair::kServerAddress) + ":8080"}},
                        .Port = port,
                        .WaitHost = VethPair::kServerAddress,
                        .OpenFilesLimit = kOpenFiles});
  std::ofstream(server.dataFile()) << serializeDB(manyConfirmed());
  ASSERT_TRUE(server.start()) << server.stderrText();
  const auto newClient = [&] {
    return link.onClientSide(
        [port] { return std::make_unique<HTTPClient>(port, VethPair::kServerAddress); });
  };

  // Read whole once: the answer the server keeps for the page counts as idle.
  const ClientResponse page = newClient()->get("/public");
  ASSERT_EQ(page.Status, 200u);
  ASSERT_GT(page.Body.size(), std::size_t{256} * 1024);
  const std::size_t idleKiB = statusKiB(server.pid(), "VmRSS");

  std::vector<int> readers;
  for (int i = 0; i < kStalledReaders; ++i) readers.push_back(stalledReader(link, port));
  ASSERT_GE(readers.front(), 0);
  ASSERT_EQ(localAddressOf(readers.front()), VethPair::kClientAddress) << "not over the link";
  // An answer is known to stall once it has taken little for a second.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  int renewed = 0;
  int answered = 0;
  int refused = 0;
  Clock::duration slowest{};
  std::size_t peakKiB = 0;
  for (int probe = 0; probe < kProbes; ++probe) {
    for (auto waited = milliseconds(0); waited < kProbeEvery; waited += kRenewEvery) {
      if (int* closed = firstClosed(readers)) {
        if (*closed >= 0) ::close(*closed);
        *closed = stalledReader(link, port);
        ++renewed;
      }
      std::this_thread::sleep_for(kRenewEvery);
    }
    const auto start = Clock::now();
    const ClientResponse res = newClient()->get("/public");
    const Clock::duration took = Clock::now() - start;
    if (res.Status == 200 && res.Body == page.Body && took <= kAnsweredWithin) ++answered;
    if (res.Status == 503) ++refused;
    slowest = std::max(slowest, took);
    peakKiB = std::max(peakKiB, statusKiB(server.pid(), "VmRSS"));
  }
  const std::size_t highWaterKiB = statusKiB(server.pid(), "VmHWM");
  for (const int fd : readers) {
    if (fd >= 0) ::close(fd);
  }

  const double slowestMs = std::chrono::duration<double, std::milli>(slowest).count();
  std::printf(
      "%d of %d new clients answered within 1 s, %d refused, slowest %.1f ms; %d readers asked "
      "anew; RSS idle %zu KiB, peak %zu KiB (high-water mark %zu KiB); page %zu B\n",
      answered, kProbes, refused, slowestMs, renewed, idleKiB, peakKiB, highWaterKiB,
      page.Body.size());
  EXPECT_GE(answered * 10, kProbes * 9) << answered << " of " << kProbes << " answered within 1 s, "
                                        << refused << " refused, slowest " << slowestMs << " ms\n"
                                        << server.stderrText();
  EXPECT_LE(highWaterKiB, idleKiB + kMostGrowthKiB);
}
