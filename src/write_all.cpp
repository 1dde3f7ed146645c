#include "write_all.h"

#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>
#include <vector>

int writeAll(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> vec;
  vec.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    // A const buffer: writev only reads it.
    if (!piece.empty()) vec.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  sigset_t brokenPipe;
  sigset_t before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  int failure = 0;
  for (std::span<iovec> rest = vec; !rest.empty() && failure == 0;) {
    const auto count = static_cast<int>(std::min<std::size_t>(rest.size(), IOV_MAX));
    ssize_t n = ::writev(fd, rest.data(), count);
    if (n < 0 && errno != EINTR) failure = errno;
    // Past the pieces written whole, then into the one written in part; none when writev failed.
    while (n > 0 && static_cast<std::size_t>(n) >= rest.front().iov_len) {
      n -= static_cast<ssize_t>(rest.front().iov_len);
      rest = rest.subspan(1);
    }
    if (n > 0) {
      rest.front().iov_base = static_cast<char*>(rest.front().iov_base) + n;
      rest.front().iov_len -= static_cast<std::size_t>(n);
    }
  }
  // A standard signal is pending at most once.
  const timespec noWait{};
  if (failure == EPIPE) sigtimedwait(&brokenPipe, nullptr, &noWait);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return failure;
}
