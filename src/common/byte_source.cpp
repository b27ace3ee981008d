#include "common/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tilecast {

ByteView MemoryByteSource::Read(std::uint64_t offset, std::size_t count) {
  // An offset past the end holds nothing.
  if (offset >= data_.size()) return {};
  const std::size_t start = static_cast<std::size_t>(offset);
  return data_.subspan(start, std::min(count, data_.size() - start));
}

void ByteSource::ReadInto(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (std::size_t done = 0; done < count;) {
    const ByteView piece = Read(offset + done, std::min(kPiece, count - done));
    // A source always hands out the bytes below its size; an empty piece would never end.
    if (piece.empty()) throw std::runtime_error("ReadInto: input ended early");
    std::memcpy(out + done, piece.data(), piece.size());
    done += piece.size();
  }
}

Bytes ReadAllBytes(ByteSource& input) {
  // A size that cannot be held is memory that cannot be had.
  if (input.Size() > SIZE_MAX) throw std::bad_alloc();
  Bytes all(static_cast<std::size_t>(input.Size()));
  input.ReadInto(0, all.data(), all.size());
  return all;
}

}  // namespace tilecast
