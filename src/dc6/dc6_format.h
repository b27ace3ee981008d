// The DC6 sprite file layout, stated once.
//
//   Dc6Header       24 bytes
//   block_offsets   4 bytes per block, each counted from the start of the file
//   blocks          Dc6BlockHeader (32 bytes), pixel stream (`length` bytes), trailer (3 bytes)
//
// Every integer is 32-bit little-endian. A pixel stream holds the rows from
// the bottom up; its codes are listed below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilecast::dc6 {

// Dc6Header field offsets.
namespace header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kVersionEnd = 4;
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kEncoding = 8;
inline constexpr std::size_t kTermination = 12;  // four single bytes
inline constexpr std::size_t kDirections = 16;
inline constexpr std::size_t kBlockCount = 20;
inline constexpr std::size_t kSize = 24;  // block_offsets follow directly
}  // namespace header

// Dc6BlockHeader field offsets, from the start of the block.
namespace block {
inline constexpr std::size_t kFlip = 0;
inline constexpr std::size_t kWidth = 4;
inline constexpr std::size_t kHeight = 8;
inline constexpr std::size_t kOffsetX = 12;
inline constexpr std::size_t kOffsetY = 16;
inline constexpr std::size_t kReserved = 20;
inline constexpr std::size_t kNextBlock = 24;
inline constexpr std::size_t kLength = 28;
inline constexpr std::size_t kSize = 32;  // the pixel stream follows directly
}  // namespace block

inline constexpr std::size_t kTerminationSize = 4;
inline constexpr std::size_t kOffsetEntrySize = 4;
inline constexpr std::size_t kTrailerSize = 3;

inline constexpr std::int32_t kVersion = 6;
inline constexpr std::int32_t kFlagsWritten = 1;
inline constexpr std::int32_t kEncodingWritten = 0;
inline constexpr std::int32_t kDirectionsWritten = 1;
inline constexpr std::uint8_t kTerminator = 0xEE;  // every termination and trailer byte written

// Pixel stream codes.
inline constexpr std::uint8_t kEndOfRow = 0x80;
inline constexpr std::uint8_t kTransparentRunBase = 0x80;  // 0x81..0xFF: code - 0x80 pixels passed over
inline constexpr int kMaxRun = 127;                        // 0x01..0x7F: that many literal bytes follow
inline constexpr std::uint8_t kInvalidCode = 0x00;

inline constexpr int kTileSize = 256;  // the writer's tiles are at most 256 x 256

}  // namespace tilecast::dc6
