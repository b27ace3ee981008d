// ReadPcxHeader: every test of a PCX header, and what it says about the
// scan lines. The run-code state machine that reads them is in pcx_reader.cpp.
#include "pcx/pcx_header.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/printf_format.h"
#include "pcx/pcx_format.h"

namespace tilecast::pcx {
namespace {


// Which kind a bits-and-planes pair is; refuses the pairs that are not read.
PcxKind KindOf(int bits, int planes) {
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
    RefuseBadPcx(Printed("%d bits per pixel: PCX pictures have 1, 2, 4 or 8", bits));
  if (planes == 1) return PcxKind::kPacked;
  if (bits == 1 && planes <= 4) return PcxKind::kBitPlanes;
  // Red, green, blue, and in a fourth plane the alpha, as ImageMagick writes it.
  if (bits == 8 && (planes == 3 || planes == 4)) return PcxKind::kTruecolour;
  RefuseBadPcx(Printed("%s per pixel in %d planes is not a kind of PCX picture that is read",
                       Counted(static_cast<std::uint64_t>(bits), "bit").c_str(), planes));
}

// The most scan-line bytes that `code_bytes` bytes of pixel data can give.
std::uint64_t MostDecodedBytes(std::uint64_t code_bytes, bool run_length) {
  // Uncompressed, a byte is a byte; run-length, two code bytes give at most 63.
  return run_length ? (code_bytes * kMaxRunLength + 1) / 2 : code_bytes;
}

}  // namespace

void RefuseBadPcx(const std::string& detail) { FatalError(ErrorDetail(detail), "Bad pcx file\n"); }

PcxLayout ReadPcxHeader(ByteSource& input) {
  const std::uint64_t file_size = input.Size();
  // A file shorter than its header has no header.
  if (file_size < header::kSize)
    RefuseBadPcx("truncated: the file holds " + Counted(file_size, "byte") + ", fewer than the 128 of a PCX header");
  // A copy: reading the end of the file below moves the input's window.
  const ByteView header_view = input.Read(0, header::kSize);
  const Bytes fields(header_view.begin(), header_view.end());
  if (fields[header::kManufacturer] != kManufacturer)
    RefuseBadPcx(Printed("the first byte is %d, not 10: this is not a PCX file", fields[header::kManufacturer]));

  PcxLayout layout;
  layout.version = fields[header::kVersion];
  if (layout.version > kMaxVersion)
    RefuseBadPcx(Printed("version %d: PCX versions are 0 to 5", layout.version));
  const int encoding = fields[header::kEncoding];
  if (encoding != kEncodingNone && encoding != kEncodingRle)
    RefuseBadPcx(Printed("encoding %d: PCX files are uncompressed (0) or run-length coded (1)", encoding));
  layout.run_length = encoding == kEncodingRle;

  layout.bits = fields[header::kBitsPerPixel];
  layout.planes = std::max<int>(fields[header::kPlanes], 1);
  layout.kind = KindOf(layout.bits, layout.planes);

  const int xmin = ReadU16LE(fields, header::kXMin), xmax = ReadU16LE(fields, header::kXMax);
  const int ymin = ReadU16LE(fields, header::kYMin), ymax = ReadU16LE(fields, header::kYMax);
  if (xmin > xmax) RefuseBadPcx(Printed("xmin %d is beyond xmax %d", xmin, xmax));
  if (ymin > ymax) RefuseBadPcx(Printed("ymin %d is beyond ymax %d", ymin, ymax));
  layout.width = xmax - xmin + 1;
  layout.height = ymax - ymin + 1;

  layout.bytes_per_line = ReadU16LE(fields, header::kBytesPerLine);
  layout.row_bytes = (static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bits) + 7) / 8;
  layout.plane_bytes = std::max(static_cast<std::size_t>(layout.bytes_per_line), layout.row_bytes);
  std::copy_n(fields.begin() + header::kColormap, layout.header_map.size(), layout.header_map.begin());
  layout.has_palette_block = layout.version == kVersion && layout.bits == 8 && layout.planes == 1 &&
                             file_size >= header::kSize + kPaletteBlockSize &&
                             input.ReadAside(file_size - kPaletteBlockSize, 1)[0] == kPaletteMarker;

  // A picture larger than the pixel data can describe is refused before
  // anything is allocated for it. The last plane's padding need not be present.
  const std::uint64_t scan_line = static_cast<std::uint64_t>(layout.planes) * layout.plane_bytes;
  const std::uint64_t needed =
      static_cast<std::uint64_t>(layout.height) * scan_line - (layout.plane_bytes - layout.row_bytes);
  if (needed > MostDecodedBytes(file_size - header::kSize, layout.run_length))
    RefuseBadPcx(Printed("truncated: %s of pixel data cannot hold a %d x %d picture",
                         Counted(file_size - header::kSize, "byte").c_str(), layout.width, layout.height));
  return layout;
}

PcxLayout ReadPcxHeader(ByteView file) {
  MemoryByteSource input(file);
  return ReadPcxHeader(input);
}

PictureInfo DescribePcx(const PcxLayout& layout, ByteView file) {
  MemoryByteSource input(file);
  return DescribePcx(layout, input);
}

PictureInfo DescribePcx(const PcxLayout& layout, ByteSource& input) {
  PictureInfo info;
  info.width = layout.width;
  info.height = layout.height;
  info.kind = layout.kind == PcxKind::kTruecolour ? PictureInfo::Kind::kTruecolour : PictureInfo::Kind::kIndexed;
  info.has_alpha = layout.kind == PcxKind::kTruecolour && layout.planes == 4;
  if (layout.kind == PcxKind::kTruecolour) return info;

  if (layout.bits == 8) {
    // The 256-colour block is the only palette an 8-bit file has.
    if (layout.has_palette_block) {
      info.has_palette = true;
      // Aside: the pixel data is read next, from the header's end.
      const ByteView colours = input.ReadAside(input.Size() - kPaletteSize, kPaletteSize);
      std::copy_n(colours.begin(), kPaletteSize, info.palette.begin());
    }
    return info;
  }
  info.has_palette = true;
  const bool first_entries_equal = std::equal(layout.header_map.begin(), layout.header_map.begin() + 3,
                                              layout.header_map.begin() + 3);
  if (layout.IndexBits() == 1 && first_entries_equal) {
    // A one-bit file whose map gives its two indices one colour (Pillow's
    // files, and maps left empty) is black and white, as Pillow reads it.
    // Otherwise its map holds the colours it was drawn in (GIMP's and
    // netpbm's files), which they read back.
    std::fill_n(info.palette.begin() + 3, 3, std::uint8_t{255});
    return info;
  }
  // Up to 16 colours from the header map, entries past the picture's depth black.
  const std::size_t entries = std::size_t{1} << layout.IndexBits();
  std::copy_n(layout.header_map.begin(), 3 * entries, info.palette.begin());
  return info;
}

}  // namespace tilecast::pcx
