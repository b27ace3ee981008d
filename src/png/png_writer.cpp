// EncodePNG and WritePNG: 8-bit indexed PNG. The rows, each behind a filter
// byte of 0 (no filter: indices are not a signal that differences shrink),
// are deflated whole by libdeflate, which compresses several times faster
// than zlib at about the same size; the few chunks around them are written here.
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/fatal_error.h"
#include "common/file_output.h"
#include "common/memory_limit.h"
#include "png/png.h"
#include "png/png_format.h"

namespace tilecast {
namespace {

void StoreU32BE(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// One chunk: length, type, data and the CRC of type and data.
void PutChunk(OutputSink& stream, const char (&type)[5], ByteView data) {
  std::uint8_t head[png::kChunkLengthSize + png::kChunkTypeSize];
  StoreU32BE(head, static_cast<std::uint32_t>(data.size()));
  std::memcpy(head + png::kChunkLengthSize, type, png::kChunkTypeSize);
  stream.Write(head);
  stream.Write(data);
  std::uint32_t crc = libdeflate_crc32(0, head + png::kChunkLengthSize, png::kChunkTypeSize);
  // libdeflate_crc32 given no buffer starts a new CRC: an empty chunk (IEND) must not pass one.
  if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
  std::uint8_t tail[png::kChunkCrcSize];
  StoreU32BE(tail, crc);
  stream.Write(tail);
}

void PutHeader(OutputSink& stream, int width, int height) {
  std::uint8_t data[png::ihdr::kSize] = {};
  StoreU32BE(data + png::ihdr::kWidth, static_cast<std::uint32_t>(width));
  StoreU32BE(data + png::ihdr::kHeight, static_cast<std::uint32_t>(height));
  data[png::ihdr::kBitDepth] = png::kBitDepth8;
  data[png::ihdr::kColourType] = png::kColourTypeIndexed;
  // Compression, filter method and interlace stay 0: deflate, adaptive filters, none.
  PutChunk(stream, "IHDR", data);
}

// The rows as the zlib stream holds them: a filter byte before each row.
Bytes FilteredRows(ByteView pixels, int width, int height, int stride) {
  const std::size_t line = static_cast<std::size_t>(width) + 1;
  const std::size_t size = line * static_cast<std::size_t>(height);
  if (!MemoryCanHold(size)) FatalError("Not enough memory\n");
  Bytes rows(size);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    rows[y * line] = png::kFilterNone;
    std::memcpy(rows.data() + y * line + 1, pixels.data() + y * static_cast<std::size_t>(stride),
                static_cast<std::size_t>(width));
  }
  return rows;
}

// The picture's own buffer with a filter byte before each row, moved there
// from the last row up so that no row is overwritten before it has moved.
Bytes FilterInPlace(ImageBuffer&& picture) {
  const std::size_t width = static_cast<std::size_t>(picture.width);
  const std::size_t height = static_cast<std::size_t>(picture.height);
  Bytes rows = std::move(picture.pixels);
  // Without room to spare the buffer grows (a copy) before the rows move.
  if (rows.capacity() < (width + 1) * height && !MemoryCanHold((width + 1) * height)) FatalError("Not enough memory\n");
  rows.resize((width + 1) * height);
  for (std::size_t y = height; y-- > 0;) {
    std::memmove(rows.data() + y * (width + 1) + 1, rows.data() + y * width, width);
    rows[y * (width + 1)] = png::kFilterNone;
  }
  return rows;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

Bytes Deflate(const Bytes& rows) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(png::kDeflateLevel));
  if (!compressor) FatalError("Not enough memory\n");
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
  if (!MemoryCanHold(bound)) FatalError("Not enough memory\n");
  Bytes compressed(bound);
  const std::size_t size =
      libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), compressed.data(), compressed.size());
  // The bound always suffices; 0 would mean it did not.
  if (size == 0) throw std::logic_error("EncodePNG: compressed rows exceed their bound");
  compressed.resize(size);
  return compressed;
}

void CheckRows(ByteView pixels, int width, int height, int stride) {
  // Every row read must lie inside the pixels handed in.
  if (width < 1 || height < 1 || stride < width ||
      pixels.size() < static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
                          static_cast<std::size_t>(width))
    throw std::invalid_argument("EncodePNG: rows outside the pixels");
}

bool HasTransparentIndex(int transparent_index) { return transparent_index >= 0 && transparent_index <= 255; }

// The length of the file that PutPng writes around `compressed` bytes of rows.
std::uint64_t PngFileSize(std::size_t compressed, int transparent_index) {
  const std::uint64_t idat_chunks = (compressed + png::kIdatChunkData - 1) / png::kIdatChunkData;
  return png::kSignature.size() + (png::kChunkOverhead + png::ihdr::kSize) + (png::kChunkOverhead + kPaletteSize) +
         (HasTransparentIndex(transparent_index) ? png::kChunkOverhead + transparent_index + 1 : 0) +
         idat_chunks * png::kChunkOverhead + compressed + png::kChunkOverhead;
}

void PutPng(OutputSink& stream, const Bytes& compressed, int width, int height, const Palette& palette,
            int transparent_index) {
  stream.Write(png::kSignature);
  PutHeader(stream, width, height);
  PutChunk(stream, "PLTE", palette);
  if (HasTransparentIndex(transparent_index)) {
    // Entries before the transparent one opaque; those after it need no entry.
    std::uint8_t alpha[256];
    std::memset(alpha, 255, sizeof alpha);
    alpha[transparent_index] = 0;
    PutChunk(stream, "tRNS", ByteView(alpha, static_cast<std::size_t>(transparent_index) + 1));
  }
  for (std::size_t at = 0; at < compressed.size(); at += png::kIdatChunkData)
    PutChunk(stream, "IDAT", ByteView(compressed).subspan(at, std::min(png::kIdatChunkData, compressed.size() - at)));
  PutChunk(stream, "IEND", {});
}

// Compressed before the file is made, so that the file's size is known up front.
int WriteCompressedPng(const std::string& file_name, const Bytes& compressed, int width, int height,
                       const Palette& palette, int transparent_index) {
  AtomicFileSink file(file_name, PngFileSize(compressed.size(), transparent_index));
  PutPng(file, compressed, width, height, palette, transparent_index);
  file.Commit();
  return 0;
}

}  // namespace

void CheckPngSize(std::int64_t width, std::int64_t height) {
  // The header holds 31-bit sizes, and a picture of no pixels has no PNG form.
  if (width > png::kMaxSide || height > png::kMaxSide)
    FatalError("Picture too large for png: %lld x %lld\n", static_cast<long long>(width),
               static_cast<long long>(height));
  if (width < 1 || height < 1)
    FatalError("Picture too small for png: %lld x %lld\n", static_cast<long long>(width),
               static_cast<long long>(height));
}

void EncodePNG(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette,
               int transparent_index) {
  CheckRows(pixels, width, height, stride);
  PutPng(stream, Deflate(FilteredRows(pixels, width, height, stride)), width, height, palette, transparent_index);
}

int WritePNG(const std::string& file_name, ByteView pixels, int width, int height, int stride,
             const Palette& palette, int transparent_index) {
  CheckPngSize(width, height);
  CheckRows(pixels, width, height, stride);
  return WriteCompressedPng(file_name, Deflate(FilteredRows(pixels, width, height, stride)), width, height, palette,
                            transparent_index);
}

int WritePNG(const std::string& file_name, ImageBuffer&& picture, const Palette& palette, int transparent_index) {
  const int width = picture.width;
  const int height = picture.height;
  CheckPngSize(width, height);
  // The picture must be whole: as many pixels as its size says.
  if (picture.pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("WritePNG: the picture's pixels do not match its size");
  Bytes compressed;
  {
    const Bytes rows = FilterInPlace(std::move(picture));
    compressed = Deflate(rows);
  }  // the rows are let go before the file is written
  return WriteCompressedPng(file_name, compressed, width, height, palette, transparent_index);
}

}  // namespace tilecast
