// A response body kept in a sealed memory file, so that the server sends it from the kernel's
// own pages (sendfile), as nginx sends a file, instead of copying it out of memory for each
// response. The seals make its bytes unchangeable while any response still sends them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class SealedBody {
 public:
  // Each holds a descriptor, so at most this many exist at once; the server keeps them out of
  // the connections' share of the open-files limit.
  static constexpr std::size_t kMostOpen = 32;

  // Null when kMostOpen exist, or the system makes no such file (no memfd, no memory): the
  // bytes are then sent from memory.
  static std::shared_ptr<const SealedBody> make(std::string_view bytes);

  ~SealedBody();
  SealedBody(const SealedBody&) = delete;
  SealedBody& operator=(const SealedBody&) = delete;

  int fd() const { return fd_; }
  std::size_t size() const { return size_; }

 private:
  SealedBody(int fd, std::size_t size) : fd_(fd), size_(size) {}
  const int fd_;
  const std::size_t size_;
};
