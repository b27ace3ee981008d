// DecodePCX: the header tests, then the run-code state machine over one
// continuous stream of scan lines.
#include <algorithm>
#include <cstring>

#include "driver/services.h"
#include "pcx/pcx.h"
#include "pcx/pcx_format.h"
#include "pcx/pcx_rows.h"

namespace tilecast {
namespace {

[[noreturn]] void RefuseBadPcx() { FatalError("Bad pcx file\n"); }

struct PcxLayout {
  int width = 0;
  int height = 0;
  std::size_t line_length = 0;  // decoded bytes per scan line: the row, then any padding
};

// Every header test in one place.
PcxLayout ReadPcxHeader(ByteView file) {
  // A file shorter than its header has no header.
  if (file.size() < pcx::header::kSize) RefuseBadPcx();
  if (ReadU16LE(file, pcx::header::kManufacturer) != pcx::kSignatureWord0 ||
      ReadU16LE(file, pcx::header::kEncoding) != pcx::kSignatureWord1)
    RefuseBadPcx();
  // Several planes (24-bit colour) cannot be read as indices.
  if (file[pcx::header::kPlanes] >= 2) RefuseBadPcx();

  PcxLayout layout;
  layout.width = ReadU16LE(file, pcx::header::kXMax) + 1;
  layout.height = ReadU16LE(file, pcx::header::kYMax) + 1;
  const std::size_t bytes_per_line = ReadU16LE(file, pcx::header::kBytesPerLine);
  layout.line_length = std::max<std::size_t>(bytes_per_line, static_cast<std::size_t>(layout.width));

  // Two code bytes give at most 63 pixels: a file too short to cover the
  // picture is refused before the picture is allocated.
  const std::uint64_t code_bytes = file.size() - pcx::header::kSize;
  const std::uint64_t most_pixels = (code_bytes * pcx::kMaxRunLength + 1) / 2;
  if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) > most_pixels)
    RefuseBadPcx();
  return layout;
}

}  // namespace

// Contract: reads only inside `file`, writes only inside the picture. The
// codes form one stream of scan lines of layout.line_length bytes; the first
// `width` bytes of a line are its row, the rest is padding and dropped. A run
// may cross the end of a scan line. Codes that end before the last pixel make
// the file truncated.
//
// Most of each row goes through the interior decoder; this loop takes the row's
// end, padding, runs that cross scan lines and the end of the file.
ImageBuffer DecodePCX(ConversionState& state, ByteView file) {
  const PcxLayout layout = ReadPcxHeader(file);
  // Every pixel is set below or the file is refused, so the picture needs no fill.
  ImageBuffer picture = NewUnfilledImageBuffer(layout.width, layout.height);

  static const pcx::DecodeRowInteriorFunction decode_interior = pcx::DecodeRowInteriorForThisProcessor();
  const std::uint8_t* const codes = file.data();
  const std::size_t file_end = file.size();
  const std::size_t width = static_cast<std::size_t>(layout.width);
  std::size_t pos = pcx::header::kSize;
  std::size_t run_left = 0;  // pixels of a run still to be written, carried across scan lines
  std::uint8_t run_value = 0;

  for (int y = 0; y < layout.height; ++y) {
    std::uint8_t* const row = picture.Row(y);
    // The last scan line's padding need not be present.
    const std::size_t needed = y + 1 == layout.height ? width : layout.line_length;
    std::size_t column = 0;
    if (run_left == 0) decode_interior(codes, pos, file_end, row, column, width);
    while (column < needed) {
      if (run_left > 0) {
        const std::size_t count = std::min(run_left, layout.line_length - column);
        if (column < width) std::memset(row + column, run_value, std::min(count, width - column));
        column += count;
        run_left -= count;
        continue;
      }
      // Codes that end before the picture is complete: the file is truncated.
      if (pos >= file_end) RefuseBadPcx();
      const std::uint8_t code = codes[pos];
      if (code < pcx::kRunFlags) {
        if (column < width) {
          const std::size_t plain = pcx::PlainCodeBytes(codes + pos, std::min(width - column, file_end - pos));
          std::memcpy(row + column, codes + pos, plain);
          column += plain;
          pos += plain;
        } else {
          ++column;  // a padding byte
          ++pos;
        }
        continue;
      }
      // A run code without its value byte is a truncated file too.
      if (pos + 1 >= file_end) RefuseBadPcx();
      run_left = code & pcx::kRunCountMask;  // a count of 0 writes nothing
      run_value = codes[pos + 1];
      pos += 2;
    }
  }

  state.image_width = layout.width;
  state.image_height = layout.height;
  return picture;
}

}  // namespace tilecast
