// The PCX layout: a 128-byte header, the scan lines (run-length coded or as
// they stand), then, in 8-bit files of version 5, a marker byte and a
// 768-byte red-green-blue palette. tilecast writes 8-bit run-length files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilecast::pcx {

// PcxHeader field offsets. Multi-byte fields are 16-bit little-endian.
namespace header {
inline constexpr std::size_t kManufacturer = 0;
inline constexpr std::size_t kVersion = 1;
inline constexpr std::size_t kEncoding = 2;
inline constexpr std::size_t kBitsPerPixel = 3;
inline constexpr std::size_t kXMin = 4;
inline constexpr std::size_t kYMin = 6;
inline constexpr std::size_t kXMax = 8;
inline constexpr std::size_t kYMax = 10;
inline constexpr std::size_t kHdpi = 12;
inline constexpr std::size_t kVdpi = 14;
inline constexpr std::size_t kColormap = 16;  // 48 bytes: the 16-entry red-green-blue map
inline constexpr std::size_t kReserved = 64;
inline constexpr std::size_t kPlanes = 65;
inline constexpr std::size_t kBytesPerLine = 66;
inline constexpr std::size_t kPaletteInfo = 68;
inline constexpr std::size_t kHScreenSize = 70;
inline constexpr std::size_t kVScreenSize = 72;
inline constexpr std::size_t kFiller = 74;  // 54 bytes
inline constexpr std::size_t kSize = 128;
}  // namespace header

inline constexpr std::uint8_t kManufacturer = 10;
inline constexpr std::uint8_t kVersion = 5;  // the version with a 256-colour palette after the pixels
inline constexpr std::uint8_t kMaxVersion = 5;
inline constexpr std::uint8_t kEncodingNone = 0;  // scan lines as they stand
inline constexpr std::uint8_t kEncodingRle = 1;
inline constexpr std::uint8_t kBitsPerPixel = 8;
inline constexpr std::uint8_t kPlanes = 1;
inline constexpr std::uint16_t kPaletteInfo = 1;

// The reader's test, as two words: manufacturer and version, then encoding and bits per pixel.
inline constexpr std::uint16_t kSignatureWord0 = 0x050A;
inline constexpr std::uint16_t kSignatureWord1 = 0x0801;

// A byte with both top bits set is a run code: its low six bits count the repeats of the next byte.
inline constexpr std::uint8_t kRunFlags = 0xC0;
inline constexpr std::uint8_t kRunCountMask = 0x3F;
inline constexpr int kMaxRunLength = 63;
inline constexpr std::uint8_t kSingleRun = 0xC1;  // how the writer escapes a pixel of 192 or more

inline constexpr std::uint8_t kPaletteMarker = 12;
inline constexpr std::size_t kPaletteBlockSize = 1 + 768;  // the marker, then 256 red-green-blue entries

// The header's own map: 16 red-green-blue entries, for pictures of up to 16 colours.
inline constexpr std::size_t kHeaderMapEntries = 16;

// True when any of eight bytes (taken as one word) has both top bits set: a
// run code in the code stream, a pixel that needs an escape in a row.
inline constexpr bool AnyRunFlags(std::uint64_t eight) { return ((eight & (eight << 1)) & 0x8080808080808080ull) != 0; }

}  // namespace tilecast::pcx
