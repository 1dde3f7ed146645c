#include "server/sealed_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "write_all.h"

std::shared_ptr<const SealedBody> SealedBodies::make(std::string_view bytes) {
  if (open_->fetch_add(1, std::memory_order_relaxed) < SealedBody::kMostOpen) {
    const int fd = ::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd >= 0 && writeAll(fd, bytes) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
      // From here the body owns the descriptor and its place.
      if (auto* body = new (std::nothrow) SealedBody(fd, bytes.size(), open_)) {
        return std::shared_ptr<const SealedBody>(body);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  open_->fetch_sub(1, std::memory_order_relaxed);
  return nullptr;
}

SealedBody::~SealedBody() {
  ::close(fd_);
  places_->fetch_sub(1, std::memory_order_relaxed);
}
