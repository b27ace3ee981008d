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

Bytes ReadAllBytes(ByteSource& input) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  // A size that cannot be held is memory that cannot be had.
  if (input.Size() > SIZE_MAX) throw std::bad_alloc();
  Bytes all(static_cast<std::size_t>(input.Size()));
  for (std::size_t done = 0; done < all.size();) {
    const ByteView piece = input.Read(done, std::min(kPiece, all.size() - done));
    // A source always hands out the bytes below its size; an empty piece would never end.
    if (piece.empty()) throw std::runtime_error("ReadAllBytes: input ended early");
    std::memcpy(all.data() + done, piece.data(), piece.size());
    done += piece.size();
  }
  return all;
}

}  // namespace tilecast
