#include "common/bit_unpack.h"

#include <stdexcept>

namespace tilecast {

void UnpackIndices(ByteView packed, unsigned bits, std::span<std::uint8_t> out) {
  // Only depths that fill a byte exactly are packed this way.
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) throw std::invalid_argument("UnpackIndices: bits");
  const unsigned per_byte = 8 / bits;
  // Every index read must lie inside the packed bytes.
  if (packed.size() < (out.size() + per_byte - 1) / per_byte) throw std::invalid_argument("UnpackIndices: too few bytes");
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t x = 0; x < out.size(); ++x) {
    const unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x % per_byte));
    out[x] = static_cast<std::uint8_t>((packed[x / per_byte] >> shift) & mask);
  }
}

}  // namespace tilecast
