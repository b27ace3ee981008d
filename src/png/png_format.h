// The PNG layout as tilecast writes it: the signature, then chunks of a
// 4-byte big-endian length, a 4-byte type, the data and a CRC-32 of type and
// data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tilecast::png {

inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Around every chunk's data: its length and type before, its CRC after.
inline constexpr std::size_t kChunkLengthSize = 4;
inline constexpr std::size_t kChunkTypeSize = 4;
inline constexpr std::size_t kChunkCrcSize = 4;
inline constexpr std::size_t kChunkOverhead = kChunkLengthSize + kChunkTypeSize + kChunkCrcSize;

// IHDR data field offsets (big-endian).
namespace ihdr {
inline constexpr std::size_t kWidth = 0;
inline constexpr std::size_t kHeight = 4;
inline constexpr std::size_t kBitDepth = 8;
inline constexpr std::size_t kColourType = 9;
inline constexpr std::size_t kCompression = 10;
inline constexpr std::size_t kFilter = 11;
inline constexpr std::size_t kInterlace = 12;
inline constexpr std::size_t kSize = 13;
}  // namespace ihdr

inline constexpr std::uint8_t kColourTypeIndexed = 3;
inline constexpr std::uint8_t kBitDepth8 = 8;
// The filter-type byte that opens each row.
inline constexpr std::uint8_t kFilterNone = 0;
inline constexpr std::uint8_t kFilterSub = 1;
inline constexpr std::uint8_t kFilterUp = 2;
inline constexpr std::uint8_t kFilterAverage = 3;
inline constexpr std::uint8_t kFilterPaeth = 4;

// The largest width or height the format allows.
inline constexpr std::int64_t kMaxSide = 0x7FFFFFFF;

// IDAT chunks are cut at this size so that streaming readers need little room.
inline constexpr std::size_t kIdatChunkData = std::size_t{1} << 20;

}  // namespace tilecast::png
