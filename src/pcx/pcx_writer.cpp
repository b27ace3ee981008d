// EncodePCX and WritePCX: one code per pixel, values of 192 and above escaped
// as runs of one, then the palette marker and the palette.
#include <algorithm>
#include <cstring>

#include "driver/file_output.h"
#include "driver/services.h"
#include "pcx/pcx.h"
#include "pcx/pcx_format.h"
#include "pcx/pcx_rows.h"

namespace tilecast {
namespace {

void PutHeader(OutputSink& stream, int width, int height) {
  std::uint8_t* out = stream.Reserve(pcx::header::kSize);
  std::memset(out, 0, pcx::header::kSize);
  out[pcx::header::kManufacturer] = pcx::kManufacturer;
  out[pcx::header::kVersion] = pcx::kVersion;
  out[pcx::header::kEncoding] = pcx::kEncodingRle;
  out[pcx::header::kBitsPerPixel] = pcx::kBitsPerPixel;
  // Fields computed from the size hold its low 16 bits: a 0 x 0 picture has xmax 65535.
  StoreU16LE(out + pcx::header::kXMax, static_cast<std::uint32_t>(width - 1) & 0xFFFF);
  StoreU16LE(out + pcx::header::kYMax, static_cast<std::uint32_t>(height - 1) & 0xFFFF);
  StoreU16LE(out + pcx::header::kHdpi, static_cast<std::uint32_t>(width) & 0xFFFF);
  StoreU16LE(out + pcx::header::kVdpi, static_cast<std::uint32_t>(height) & 0xFFFF);
  out[pcx::header::kPlanes] = pcx::kPlanes;
  StoreU16LE(out + pcx::header::kBytesPerLine, static_cast<std::uint32_t>(width) & 0xFFFF);
  StoreU16LE(out + pcx::header::kPaletteInfo, pcx::kPaletteInfo);
  stream.Commit(pcx::header::kSize);
}

}  // namespace

void CheckPcxSize(std::int64_t width, std::int64_t height) {
  // The 16-bit header fields would silently cut a larger size.
  if (width > kMaxPcxSide || height > kMaxPcxSide)
    FatalError("Picture too large for pcx: %lld x %lld\n", static_cast<long long>(width),
               static_cast<long long>(height));
}

void EncodePCX(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette) {
  PutHeader(stream, width, height);
  if (width > 0 && height > 0) {
    // Every row read must lie inside the pixels handed in.
    const std::size_t needed =
        static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(width);
    if (stride < width || pixels.size() < needed) throw std::invalid_argument("EncodePCX: rows outside the pixels");
    static const pcx::EncodeRowFunction encode_row = pcx::EncodeRowForThisProcessor();
    const std::size_t row_room = 2 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = stream.Reserve(row_room);
      const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      stream.Commit(static_cast<std::size_t>(encode_row(row, width, out) - out));
    }
  }
  stream.Put(pcx::kPaletteMarker);
  stream.Write(palette);
}

int WritePCX(const std::string& file_name, ByteView pixels, int width, int height, int stride, const Palette& palette) {
  CheckPcxSize(width, height);
  // Header, at most two code bytes per pixel, marker and palette.
  const std::uint64_t most =
      pcx::header::kSize +
      2 * static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) + 1 +
      kPaletteSize;
  AtomicFileSink file(file_name, most);
  EncodePCX(file, pixels, width, height, stride, palette);
  file.Commit();
  return 0;
}

}  // namespace tilecast
