// A response body kept in a sealed memory file, so that the server sends it from the kernel's
// own pages (sendfile), as nginx sends a file, instead of copying it out of memory for each
// response. The seals make its bytes unchangeable while any response still sends them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

class SealedBody {
 public:
  // Each holds a descriptor, so at most this many of one owner's (SealedBodies) exist at once;
  // the server keeps them out of the connections' share of the open-files limit, for the one
  // owner a server has.
  static constexpr std::size_t kMostOpen = 32;

  ~SealedBody();
  SealedBody(const SealedBody&) = delete;
  SealedBody& operator=(const SealedBody&) = delete;

  int fd() const { return fd_; }
  std::size_t size() const { return size_; }

 private:
  friend class SealedBodies;
  using Places = std::atomic<std::size_t>;
  SealedBody(int fd, std::size_t size, std::shared_ptr<Places> places)
      : fd_(fd), size_(size), places_(std::move(places)) {}
  const int fd_;
  const std::size_t size_;
  // Its owner's count, which it leaves when it goes, also after the owner.
  const std::shared_ptr<Places> places_;
};

// The maker of one owner's sealed bodies, which counts those that exist. Thread-safe.
class SealedBodies {
 public:
  // Null when kMostOpen of this maker's exist, or the system makes no such file (no memfd, no
  // memory): the bytes are then sent from memory.
  std::shared_ptr<const SealedBody> make(std::string_view bytes);

 private:
  std::shared_ptr<SealedBody::Places> open_ = std::make_shared<SealedBody::Places>(0);
};
