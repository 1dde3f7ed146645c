#include "server/mapped_allocator.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace {

std::atomic<std::size_t> mapped{0};

}  // namespace

void* allocateRequestBytes(std::size_t bytes) {
  if (bytes <= kReadChunk) return ::operator new(bytes);
  // Populated in the one call: the kernel merges these mappings, and a fault per page would hold
  // up the other loops' faults in the same merged mapping.
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  mapped.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

void freeRequestBytes(void* block, std::size_t bytes) noexcept {
  if (bytes <= kReadChunk) return ::operator delete(block);
  ::munmap(block, bytes);
  mapped.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t mappedRequestBytes() { return mapped.load(std::memory_order_relaxed); }
