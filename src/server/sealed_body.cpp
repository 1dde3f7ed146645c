/*
 * Copies a response body into an anonymous memory file, seals it and hands it out under shared
 * ownership, while an atomic count across all threads bounds how many are open.
 */
#include "server/sealed_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "write_all.h"

namespace {

std::atomic<std::size_t> openBodies{0};

// Gives back a place taken in openBodies.
void leave() { openBodies.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace

std::shared_ptr<const SealedBody> SealedBody::make(std::string_view bytes) {
  // fetch_add returns the count before this call, so 31 passes and 32 is refused. A refused call
  // has raised the count too, hence the leave() below.
  if (openBodies.fetch_add(1, std::memory_order_relaxed) < kMostOpen) {
    const int fd = ::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd >= 0 && writeAll(fd, bytes) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
      // From here the body owns the descriptor and its place.
      if (auto* body = new (std::nothrow) SealedBody(fd, bytes.size())) {
        return std::shared_ptr<const SealedBody>(body);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  leave();
  return nullptr;
}

SealedBody::~SealedBody() {
  ::close(fd_);
  leave();
}
