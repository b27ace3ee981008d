// EncodePCX and WritePCX: one code per pixel, values of 192 and above escaped
// as runs of one, then the palette marker and the palette.
#include <algorithm>
#include <cstring>

#include "common/fatal_error.h"
#include "common/file_output.h"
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

std::uint64_t MaxPcxFileSize(int width, int height) {
  // Header, at most two code bytes per pixel, marker and palette.
  return pcx::header::kSize +
         2 * static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) + 1 +
         kPaletteSize;
}

PcxRowWriter::PcxRowWriter(OutputSink& stream, int width, int height) : stream_(stream), width_(width) {
  PutHeader(stream, width, height);
}

void PcxRowWriter::TakeRows(ByteView pixels, int rows, int stride) {
  if (width_ <= 0 || rows <= 0) return;
  // Every row read must lie inside the pixels handed in.
  const std::size_t needed =
      static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(width_);
  if (stride < width_ || pixels.size() < needed) throw std::invalid_argument("PcxRowWriter: rows outside the pixels");
  static const pcx::EncodeRowFunction encode_row = pcx::EncodeRowForThisProcessor();
  const std::size_t row_room = 2 * static_cast<std::size_t>(width_);
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* out = stream_.Reserve(row_room);
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    stream_.Commit(static_cast<std::size_t>(encode_row(row, width_, out) - out));
  }
}

void PcxRowWriter::Finish(const Palette& palette) {
  stream_.Put(pcx::kPaletteMarker);
  stream_.Write(palette);
}

void EncodePCX(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette) {
  PcxRowWriter writer(stream, width, height);
  if (height > 0) writer.TakeRows(pixels, height, stride);
  writer.Finish(palette);
}

int WritePCX(const std::string& file_name, ByteView pixels, int width, int height, int stride, const Palette& palette,
             OutputFolder* folder) {
  CheckPcxSize(width, height);
  const std::unique_ptr<OutputFile> file = CreateOutputFile(folder, file_name, MaxPcxFileSize(width, height));
  EncodePCX(*file, pixels, width, height, stride, palette);
  file->Commit();
  return 0;
}

}  // namespace tilecast
