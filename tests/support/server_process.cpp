#include "support/server_process.h"

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/http_client.h"
#include "support/spawn.h"

extern char** environ;

namespace {

// Compared with the whole name before the "=", so an inherited variable such as ADDR2 stays in the
// child's environment.
constexpr std::array<std::string_view, 6> kConfigVariables = {
    "DATA_FILE", "COOKIE_NAME", "APP_SECRET", "ADDR", "ADMIN_USER", "ADMIN_PASS"};

}  // namespace

// The port in address stays 0, which makes the kernel choose a free one at bind; getsockname then
// reads back which one it was, in network byte order.
unsigned short freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Creating the socket is not enough: a host may know the address family and still have no ::1 to
// bind, so both steps must succeed.
bool loopbackIPv6Available() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The hints limit the answers to IPv4, which is what makes the cast to sockaddr_in valid. One
// matching address among several is enough.
bool localhostResolvesToLoopback() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0) return false;
  bool loopback = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    loopback = loopback || ntohl(v4->sin_addr.s_addr) == INADDR_LOOPBACK;
  }
  ::freeaddrinfo(found);
  return loopback;
}

ServerProcess::ServerProcess(ServerOptions options) : options_(std::move(options)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pellomar-server-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ServerProcess::~ServerProcess() {
  // The child works inside dir_, so it has to be gone before the directory is removed.
  kill();
  std::error_code ignored;
  // A test may have taken away rights on the directory; without them its entries could not be
  // deleted. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path ServerProcess::dataFile() const {
  if (auto it = options_.Env.find("DATA_FILE"); it != options_.Env.end()) {
    // The child runs in dir_, so a relative DATA_FILE such as "x.json" means dir_/x.json and not a
    // file in the test's own working directory.
    const std::filesystem::path path = it->second;
    return path.is_absolute() ? path : dir_ / path;
  }
  return dir_ / "data.json";
}

std::string ServerProcess::dataFileText() const { return fileText(dataFile()); }

std::vector<std::string> ServerProcess::childEnvironment() const {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    bool config = false;
    for (std::string_view variable : kConfigVariables) config = config || name == variable;
    if (!config) env.emplace_back(text);
  }
  std::map<std::string, std::string> set = options_.Env;
  if (options_.SetAddressAndDataFile) {
    set.try_emplace("ADDR", "127.0.0.1:" + std::to_string(options_.Port));
    set.try_emplace("DATA_FILE", (dir_ / "data.json").string());
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

bool ServerProcess::start() {
  kill();
  exitStatus_.reset();
  const std::vector<std::string> env = childEnvironment();
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string binary = PELLOMAR_BINARY;
  std::vector<char*> argv = {binary.data(), nullptr};
  // posix_spawn sets no limits, so a shell sets the limit and becomes the server.
  std::string shell = "/bin/sh", dashC = "-c";
  std::string script = "ulimit -n " + std::to_string(options_.OpenFilesLimit) + " && exec \"$0\"";
  if (options_.OpenFilesLimit != 0) {
    argv = {shell.data(), dashC.data(), script.data(), binary.data(), nullptr};
  }

  const std::string out = (dir_ / "stdout.txt").string();
  const std::string err = (dir_ / "stderr.txt").string();
  if (spawnChild(pid_, argv.data(), envp.data(), out, err, dir_.string()) != 0) {
    pid_ = -1;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  port_ = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitForExit(std::chrono::milliseconds(0))) return false;
    if (port_ == 0) port_ = announcedPort();
    if (port_ == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A whole exchange that the server ends: the probe's connection has given up its place by the
    // time start() returns, so no test finds it among the connections it counts.
    if (HTTPClient probe(port_, options_.WaitHost); probe.connected()) {
      probe.request("HEAD", "/login", {{"Connection", "close"}});
      probe.closedByPeer();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

unsigned short ServerProcess::announcedPort() const {
  constexpr std::string_view kNotice = "Server läuft auf ";
  for (const std::string& line : stderrLines()) {
    const std::size_t at = line.find(kNotice);
    const std::size_t colon = line.rfind(':');
    if (at == std::string::npos || colon < at) continue;
    return static_cast<unsigned short>(std::stoul(line.substr(colon + 1)));
  }
  return 0;
}

void ServerProcess::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A signal arriving in the test can interrupt waitpid, so the wait is repeated until the child
  // is reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exitStatus_ = exitStatusOf(status);
  pid_ = -1;
}

std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  // With no child left this answers from the recorded status: 137 after kill(), as SIGKILL is 9,
  // or nullopt when nothing was ever started.
  if (pid_ < 0) return exitStatus_;
  const std::optional<int> status = waitChild(pid_, timeout);
  if (!status) return std::nullopt;
  exitStatus_ = status;
  pid_ = -1;
  return exitStatus_;
}

std::string ServerProcess::stdoutText() const { return fileText(dir_ / "stdout.txt"); }

std::string ServerProcess::stderrText() const { return fileText(dir_ / "stderr.txt"); }

// The last line counts even without a newline at its end; an empty file gives no lines.
std::vector<std::string> ServerProcess::stderrLines() const {
  std::vector<std::string> lines;
  std::istringstream in(stderrText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
