// The PCX container: the header read and tested in one place, giving the
// layout of the scan lines that follow it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/byte_source.h"
#include "common/bytes.h"
#include "common/picture_source.h"

namespace tilecast::pcx {

// The kinds of picture that are read.
enum class PcxKind {
  kPacked,      // 1, 2, 4 or 8 bits a pixel in one plane: an index per pixel
  kBitPlanes,   // 1 bit a pixel in 2, 3 or 4 planes: plane p gives bit p of the index
  kTruecolour,  // 8 bits a pixel in 3 planes (red, green, blue) or 4 (and alpha)
};

struct PcxLayout {
  PcxKind kind = PcxKind::kPacked;
  int width = 0;   // xmax - xmin + 1
  int height = 0;  // ymax - ymin + 1
  int bits = 8;    // bits a pixel in one plane
  int planes = 1;  // 0 in the file reads as 1
  int version = 5;
  bool run_length = true;     // encoding 1; 0 stores the scan lines as they stand
  int bytes_per_line = 0;     // as the header gives it
  std::size_t row_bytes = 0;  // bytes of one plane that hold a row's pixels
  // Decoded bytes of one plane of a scan line: bytes_per_line, but never less
  // than the row needs; the bytes past row_bytes are padding.
  std::size_t plane_bytes = 0;
  std::array<std::uint8_t, 48> header_map{};  // 16 red-green-blue entries
  bool has_palette_block = false;            // a 256-colour block ends the file (8-bit, version 5)

  // How refusals of its colours name the kind, "24-bit colour (3 planes)" or "32-bit colour (4 planes)".
  std::string TruecolourKind() const {
    return std::to_string(8 * planes) + "-bit colour (" + std::to_string(planes) + " planes)";
  }

  // Bits of one index (packed and bit-plane pictures).
  int IndexBits() const { return bits * planes; }
};

// "Bad pcx file\n" with a second line saying what was found.
[[noreturn]] void RefuseBadPcx(const std::string& detail);

// Tests the header of a PCX file and returns its layout. Refuses what
// is not a PCX picture of a kind that is read, a picture whose corners are
// crossed, and a picture larger than the rest of the file can describe.
PcxLayout ReadPcxHeader(ByteSource& input);
PcxLayout ReadPcxHeader(ByteView file);

// The colours a file gives its indices, and its size and kind.
PictureInfo DescribePcx(const PcxLayout& layout, ByteSource& input);
PictureInfo DescribePcx(const PcxLayout& layout, ByteView file);

}  // namespace tilecast::pcx
