// Byte buffers, bounded views and little-endian field access shared by every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tilecast {

// Large blocks are mapped directly and marked for huge pages, which cuts the
// page faults of a large picture from one per 4 KiB to one per 2 MiB.
inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// A large block, or a smaller one of at least 1 MiB that whole huge pages
// hold with at most an eighth to spare (the strip of a large picture, 256
// rows of 8000 pixels): its first pass otherwise costs a fault every 4 KiB.
// Others (a 1 MiB frame) would take twice their memory in huge pages.
constexpr bool IsLargeBlock(std::size_t bytes) {
  if (bytes >= kLargeBlock) return true;
  const std::size_t rounded = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  return bytes >= kHugePageSize / 2 && rounded - bytes <= bytes / 8;
}

// Leaves new elements uninitialised: loaded files and decoded pictures are
// overwritten whole right after they are allocated, so clearing them first
// would only cost a second pass over memory.
template <class T>
struct DefaultInitAllocator {
  using value_type = T;
  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    if (IsLargeBlock(bytes)) {
      void* block = platform::AllocateLargeBlock(bytes);
      if (block == nullptr) throw std::bad_alloc();
      return static_cast<T*>(block);
    }
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (IsLargeBlock(bytes))
      platform::ReleaseLargeBlock(block, bytes);
    else
      ::operator delete(block);
  }

  template <class U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

using Bytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;
using ByteView = std::span<const std::uint8_t>;

// True when `count` bytes starting at `offset` lie inside `data`.
inline bool HasBytes(ByteView data, std::size_t offset, std::size_t count) {
  return offset <= data.size() && data.size() - offset >= count;
}

// Field readers. Callers test the bounds first and report the file as bad in
// their own words; the throw is a backstop that keeps a missed test from
// becoming a read outside the data.
inline std::uint16_t ReadU16LE(ByteView data, std::size_t offset) {
  if (!HasBytes(data, offset, 2)) throw std::out_of_range("16-bit read past the data");
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::uint32_t ReadU32LE(ByteView data, std::size_t offset) {
  if (!HasBytes(data, offset, 4)) throw std::out_of_range("32-bit read past the data");
  return static_cast<std::uint32_t>(data[offset]) | (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) | (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

// PNG's byte order.
inline std::uint32_t ReadU32BE(ByteView data, std::size_t offset) {
  if (!HasBytes(data, offset, 4)) throw std::out_of_range("32-bit read past the data");
  return (static_cast<std::uint32_t>(data[offset]) << 24) | (static_cast<std::uint32_t>(data[offset + 1]) << 16) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 8) | static_cast<std::uint32_t>(data[offset + 3]);
}

inline std::int32_t ReadI32LE(ByteView data, std::size_t offset) {
  return static_cast<std::int32_t>(ReadU32LE(data, offset));
}

// Copies `count` bytes. Short copies, the common case for run codes, are done
// in place: a call to memcpy would cost more than they do.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
    return;
  }
  if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

inline void StoreU16LE(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreU32LE(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

// Where ContentHash starts.
inline constexpr std::uint64_t kContentHashStart = 0xCBF29CE484222325u;

// A 64-bit FNV-1a hash: enough to know a file again, not to guard against
// anyone. A file read in pieces is hashed piece by piece, each piece going on
// from the hash of those before it.
inline std::uint64_t ContentHash(std::span<const std::uint8_t> data, std::uint64_t hash = kContentHashStart) {
  for (const std::uint8_t byte : data) hash = (hash ^ byte) * 0x100000001B3u;
  return hash;
}

}  // namespace tilecast
