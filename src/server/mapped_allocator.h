// An allocator for a request's large buffers. glibc gives a heap's memory back only from its top,
// so freed buffers would stay with the process behind small live chunks; mapped, they go back.
#pragma once

#include <cstddef>

// Blocks of more than kReadChunk bytes are mapped, each on its own; smaller ones, as every small
// request has, come from the heap. Throws std::bad_alloc when the system gives no memory.
void* allocateRequestBytes(std::size_t bytes);
void freeRequestBytes(void* block, std::size_t bytes) noexcept;
// Bytes mapped by allocateRequestBytes and not yet freed, in the whole process.
std::size_t mappedRequestBytes();

// Bytes a connection reads at a time: what a small request is held in.
inline constexpr std::size_t kReadChunk = 4096;

// The standard library and Boost offer no allocator over mmap; this one holds no state.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>& /*other*/) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateRequestBytes(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { freeRequestBytes(block, n * sizeof(T)); }
  friend bool operator==(MappedAllocator /*a*/, MappedAllocator /*b*/) { return true; }
};
