// Input read through a bounded window: a reader asks for the bytes it needs
// next, and a file is never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace tilecast {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The length of the input in bytes.
  virtual std::uint64_t Size() const = 0;

  // The `count` bytes from `offset` on, fewer only where the input ends; the
  // view stays valid until the next call. Ends the run through FatalError
  // when bytes the input should hold cannot be read (a file that shrank).
  virtual ByteView Read(std::uint64_t offset, std::size_t count) = 0;

  // The same, for a reader that jumps ahead of where it reads next (the
  // block headers before the blocks, a palette at the end): bytes not in
  // hand are read alone, without moving a window ahead of them.
  virtual ByteView ReadAside(std::uint64_t offset, std::size_t count) { return Read(offset, count); }

  // The `count` bytes from `offset` on, all below the size, into `out`: a
  // piece at a time through Read, unless the source can do better.
  virtual void ReadInto(std::uint64_t offset, std::uint8_t* out, std::size_t count);
};

// Bytes already in memory.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(ByteView data) : data_(data) {}
  std::uint64_t Size() const override { return data_.size(); }
  ByteView Read(std::uint64_t offset, std::size_t count) override;

 private:
  ByteView data_;
};

// The whole input in one buffer, for the paths that need every byte at once.
Bytes ReadAllBytes(ByteSource& input);

}  // namespace tilecast
