#include "support/veth_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int openThisThreadsNamespace() { return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC); }

// A namespace of its own, made on a thread of its own so that no thread of the test moves.
int openNewNamespace() {
  int fd = -1;
  std::thread([&fd] {
    if (::unshare(CLONE_NEWNET) == 0) fd = openThisThreadsNamespace();
  }).join();
  return fd;
}

}  // namespace

VethPair::VethPair() : here_(openThisThreadsNamespace()), clients_(openNewNamespace()) {
  if (here_ < 0 || clients_ < 0) {
    error_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
    return;
  }
  // The clients' namespace by a path that ip and nsenter can open.
  const std::string theirs =
      "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(clients_);
  const std::string script =
      "ip link add pm-server type veth peer name pm-client netns " + theirs + " && ip addr add " +
      kServerAddress + "/30 dev pm-server && ip link set pm-server up" +
      " && nsenter --net=" + theirs + " sh -c 'ip link set lo up && ip addr add " + kClientAddress +
      "/30 dev pm-client && ip link set pm-client up'";
  if (std::system(script.c_str()) != 0) error_ = "cannot make the veth pair: " + script;
}

VethPair::~VethPair() {
  if (clients_ >= 0) ::close(clients_);
  if (here_ >= 0) ::close(here_);
}

// A failed switch would put the sockets on this namespace's own addresses, where every answer
// goes at once: the test would pass without a link.
VethPair::SwitchedThread::SwitchedThread(const VethPair& link) : link_(link) {
  if (::setns(link_.clients_, CLONE_NEWNET) != 0) {
    ADD_FAILURE() << "cannot enter the clients' namespace: " << std::strerror(errno);
  }
}

VethPair::SwitchedThread::~SwitchedThread() {
  if (::setns(link_.here_, CLONE_NEWNET) != 0) {
    ADD_FAILURE() << "cannot leave the clients' namespace: " << std::strerror(errno);
  }
}
