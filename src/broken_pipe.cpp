/*
 * Blocks SIGPIPE per thread and later removes a pending one without running a handler.
 */
#include "broken_pipe.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace {

sigset_t brokenPipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

void holdBackBrokenPipe() {
  const sigset_t set = brokenPipeOnly();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void takeBrokenPipe() {
  const sigset_t set = brokenPipeOnly();
  const timespec noWait{};
  // The zero timeout makes this return at once when nothing is pending.
  sigtimedwait(&set, nullptr, &noWait);
}
