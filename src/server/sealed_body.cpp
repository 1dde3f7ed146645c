#include "server/sealed_body.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

std::shared_ptr<const SealedBody> SealedBody::make(std::string_view bytes) {
  const int fd = ::memfd_create("answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  std::string_view left = bytes;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!left.empty() ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<const SealedBody> sealed(new (std::nothrow) SealedBody(fd, bytes.size()));
  if (!sealed) ::close(fd);
  return sealed;
}

SealedBody::~SealedBody() { ::close(fd_); }
