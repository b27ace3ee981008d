// The streaming PNG reader against libspng on large pictures that compress
// very well: the fuzz input is a handful of settings (size, depth, rows of
// zeros and of noise, filters, the deflater and its flushes, where the IDAT
// chunks are cut), from which the target builds a valid PNG file of up to a
// few megabytes of image data. Such a file's stream is a few bytes that the
// engine turns into much output, where a reader may ask for the next chunk
// while the engine still holds rows. Every engine must read it, with the
// pixels libspng reads.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/fatal_error.h"
#include "fixtures/png_fixtures.h"
#include "fuzz_support.h"
#include "common/deflate_engine.h"
#include "png/png.h"
#include "png/png_stream_reader.h"

using namespace tilecast;
using fixtures::ByteList;
using fuzzing::FuzzBytes;

namespace {

constexpr std::int64_t kPiece = std::int64_t{256} << 10;
// The most image data built, rows and filter bytes: past four multiples of
// 256 KiB, and quick enough to deflate and read three times per input.
constexpr std::int64_t kMostImageData = 4 * kPiece + (std::int64_t{64} << 10);
// The most pixels, which also bounds the work at depths below 8.
constexpr std::int64_t kMostPixels = std::int64_t{1} << 20;
constexpr std::size_t kMostChunks = 4096;
constexpr int kDepths[] = {8, 4, 2, 1};

struct Settings {
  int width = 1;
  int height = 1;
  int depth = 8;
  bool grey = false;
  int channels = 1;        // 3: RGB, 4: RGBA (8 bits a sample)
  bool black_key = false;  // an RGB picture's tRNS makes black transparent
  std::size_t row_bytes = 1;
};

// Width, depth and kind (indexed, grey, RGB or RGBA); then the height, mostly one that puts the image data
// just around a multiple of 256 KiB.
Settings ReadSettings(FuzzBytes& in) {
  Settings settings;
  const std::uint8_t kind = in.Next();
  settings.depth = kDepths[kind & 3];
  settings.grey = (kind & 4) != 0;
  if ((kind & 8) != 0) {
    settings.channels = (kind & 16) != 0 ? 4 : 3;
    settings.depth = 8;
    settings.grey = false;
    settings.black_key = settings.channels == 3 && (kind & 32) != 0;
  }
  settings.width = 1 + static_cast<int>(in.Half() % 4096);
  settings.row_bytes =
      (static_cast<std::size_t>(settings.width) * static_cast<std::size_t>(settings.channels * settings.depth) + 7) / 8;
  const std::int64_t line = static_cast<std::int64_t>(settings.row_bytes) + 1;
  const std::uint8_t multiple = in.Next() % 5;
  const std::int64_t offset = static_cast<std::int64_t>(in.Half() % 4096) - 1024;  // bytes from that multiple
  std::int64_t height = multiple == 0 ? 1 + in.Half() % 8192 : (multiple * kPiece + offset) / line;
  height = std::min({height, kMostImageData / line, kMostPixels / settings.width});
  settings.height = static_cast<int>(std::max<std::int64_t>(height, 1));
  return settings;
}

// The filtered rows: zeros, but for rows of noise every so often, a few
// spots, and filter types as the input says (any byte under a filter makes a
// picture: the reader unfilters what is there).
ByteList FilteredRows(FuzzBytes& in, const Settings& settings) {
  const std::size_t line = settings.row_bytes + 1;
  ByteList rows(line * static_cast<std::size_t>(settings.height), 0);
  const std::uint8_t filters = in.Next();  // 0-4: every row that type; 5: row y takes y % 5; more: from the noise
  const std::uint8_t noise_every = in.Next();  // a row of noise every this many rows (0: none)
  std::uint32_t noise = in.Word() | 1;
  const auto next_noise = [&noise] {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return static_cast<std::uint8_t>(noise);
  };
  for (std::size_t y = 0; y < static_cast<std::size_t>(settings.height); ++y) {
    std::uint8_t* row = rows.data() + y * line;
    row[0] = filters < 5 ? filters : filters == 5 ? static_cast<std::uint8_t>(y % 5) : next_noise() % 5;
    if (noise_every != 0 && y % noise_every == 0)
      for (std::size_t x = 1; x < line; ++x) row[x] = next_noise();
  }
  const int spots = in.Next() % 16;
  for (int i = 0; i < spots; ++i) {
    const std::size_t at = in.Word() % rows.size();
    const std::size_t length = std::min<std::size_t>(in.Next(), rows.size() - at);
    const std::uint8_t value = in.Next();
    // Filter bytes stay within the five types.
    for (std::size_t k = at; k < at + length; ++k) rows[k] = k % line == 0 ? value % 5 : value;
  }
  return rows;
}

// Where the stream is flushed (sorted offsets into the rows) and how.
struct Flushes {
  std::vector<std::size_t> at;
  int kind = Z_SYNC_FLUSH;
};

Flushes ReadFlushes(FuzzBytes& in, std::size_t raw_size) {
  Flushes flushes;
  const std::uint8_t count = in.Next();
  constexpr int kKinds[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH};
  flushes.kind = kKinds[count >> 6];
  for (int i = 0; i < (count & 7); ++i) flushes.at.push_back(in.Word() % (raw_size + 1));
  std::sort(flushes.at.begin(), flushes.at.end());
  return flushes;
}

ByteList DeflateWithZlib(const ByteList& raw, FuzzBytes& in, const Flushes& flushes) {
  const std::uint8_t level = in.Next();
  const std::uint8_t tuning = in.Next();
  const int window_bits = 9 + tuning % 7;
  const int memory_level = 1 + (tuning >> 3) % 9;
  constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  z_stream stream{};
  if (deflateInit2(&stream, level % 10, Z_DEFLATED, window_bits, memory_level, kStrategies[(level / 10) % 5]) != Z_OK)
    std::abort();
  ByteList out(deflateBound(&stream, static_cast<uLong>(raw.size())) + 64 * (flushes.at.size() + 1));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t from = 0;
  for (std::size_t k = 0; k <= flushes.at.size(); ++k) {
    const bool last = k == flushes.at.size();
    const std::size_t to = last ? raw.size() : flushes.at[k];
    stream.next_in = const_cast<Bytef*>(raw.data() + from);
    stream.avail_in = static_cast<uInt>(to - from);
    const int result = deflate(&stream, last ? Z_FINISH : flushes.kind);
    if (last ? result != Z_STREAM_END : result != Z_OK && result != Z_BUF_ERROR) std::abort();
    from = to;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class Gather final : public zstream::CompressedSink {
 public:
  void TakeCompressed(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  ByteList bytes_;
};

// The program's own deflater of that engine, given the rows in the pieces the flushes cut.
ByteList DeflateWithEngine(const ByteList& raw, zstream::Engine engine, const Flushes& flushes) {
  const std::unique_ptr<zstream::Deflater> deflater = zstream::NewDeflater(engine);
  Gather out;
  std::size_t from = 0;
  for (const std::size_t to : flushes.at) {
    deflater->Compress(ByteView(raw.data() + from, to - from), false, out);
    from = to;
  }
  deflater->Compress(ByteView(raw.data() + from, raw.size() - from), true, out);
  return out.bytes_;
}

// The stream in IDAT chunks whose sizes cycle through those the input gives
// (0: an empty chunk), the last `tail` bytes in a chunk of their own.
ByteList InChunks(const ByteList& stream, FuzzBytes& in) {
  std::vector<std::size_t> sizes;
  const int count = in.Next() % 9;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t size = in.Half();
    // Mostly short chunks; a high bit asks for a long one.
    sizes.push_back((size & 0x8000) != 0 ? (size & 0x7FFF) << 6 : size & 0x3FF);
  }
  const std::size_t tail = std::min<std::size_t>(in.Next() % 64, stream.size());
  const std::size_t body = stream.size() - tail;
  // Sizes that are all 0 would never reach the end.
  if (std::all_of(sizes.begin(), sizes.end(), [](std::size_t size) { return size == 0; })) sizes.push_back(body);
  ByteList out;
  const auto put = [&out, &stream](std::size_t at, std::size_t size) {
    const ByteList chunk = fixtures::PngChunk("IDAT", ByteList(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                                               stream.begin() + static_cast<std::ptrdiff_t>(at + size)));
    out.insert(out.end(), chunk.begin(), chunk.end());
  };
  std::size_t at = 0;
  for (std::size_t k = 0; k == 0 || at < body; ++k) {
    // Past this many chunks the rest goes in one, which keeps noise in one-byte chunks quick.
    const std::size_t size = k < kMostChunks ? std::min(sizes[k % sizes.size()], body - at) : body - at;
    put(at, size);
    at += size;
  }
  if (tail > 0) put(body, tail);
  return out;
}

ByteList BuildFile(const std::uint8_t* data, std::size_t size, int& strip) {
  FuzzBytes in(data, size);
  const Settings settings = ReadSettings(in);
  const ByteList rows = FilteredRows(in, settings);
  const Flushes flushes = ReadFlushes(in, rows.size());
  const std::uint8_t deflater = in.Next() % 3;
  ByteList stream;
  if (deflater == 0) {
    stream = DeflateWithZlib(rows, in, flushes);
  } else {
    const zstream::Engine engine = deflater == 1 ? zstream::Engine::kZlib : zstream::DefaultEngine();
    stream = DeflateWithEngine(rows, engine, flushes);
  }
  strip = 1 + in.Next() % 32;
  fixtures::PngRecipe recipe;
  recipe.width = settings.width;
  recipe.height = settings.height;
  recipe.bit_depth = settings.depth;
  recipe.colour_type = settings.channels == 4 ? 6 : settings.channels == 3 ? 2 : settings.grey ? 0 : 3;
  if (settings.black_key) recipe.trns = {0, 0, 0, 0, 0, 0};
  if (recipe.colour_type == 3) {
    for (int i = 0; i < (1 << settings.depth); ++i)
      recipe.plte.insert(recipe.plte.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                                             static_cast<std::uint8_t>(255 - i)});
  }
  ByteList file = fixtures::PngHead(recipe);
  const ByteList idat = InChunks(stream, in);
  const ByteList end = fixtures::PngChunk("IEND", {});
  file.insert(file.end(), idat.begin(), idat.end());
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

// Every row, in strips of `strip` rows; nothing when the reader refuses the file.
std::optional<Bytes> ReadAll(PictureSource& source, int strip) {
  const PictureInfo& info = source.Info();
  Bytes pixels(info.RowBytes() * static_cast<std::size_t>(info.height));
  try {
    for (int y = 0; y < info.height; y += strip) {
      const int count = std::min(strip, info.height - y);
      source.ReadRows(std::span(pixels.data() + info.RowBytes() * static_cast<std::size_t>(y),
                                info.RowBytes() * static_cast<std::size_t>(count)),
                      count);
    }
  } catch (const FatalErrorReport&) {
    return std::nullopt;
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int strip = 1;
  const ByteList file = BuildFile(data, size, strip);
  std::optional<Bytes> expected;
  PictureInfo expected_info;
  try {
    const std::unique_ptr<PictureSource> libspng = OpenLibspngSource(file);
    expected_info = libspng->Info();
    expected = ReadAll(*libspng, strip);
  } catch (const FatalErrorReport&) {
  }
  // The file is valid: libspng reads it.
  if (!expected) std::abort();
  for (const zstream::Engine engine : zstream::AvailableEngines()) {
    MemoryByteSource input(file);
    const std::unique_ptr<PictureSource> streamed = OpenStreamedPng(input, engine);
    // The file is of the plain form the streaming reader takes.
    if (!streamed) std::abort();
    const PictureInfo& info = streamed->Info();
    if (info.width != expected_info.width || info.height != expected_info.height || info.kind != expected_info.kind ||
        info.has_alpha != expected_info.has_alpha || info.palette != expected_info.palette ||
        info.alpha != expected_info.alpha)
      std::abort();
    if (ReadAll(*streamed, strip) != expected) std::abort();
  }
  return 0;
}
