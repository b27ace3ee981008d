// WriteDC6 and Dc6TileWriter: a picture as one DC6 file of 256 x 256 tiles,
// every block with zero offsets, from strips of rows (WriteDC6 cuts a whole
// picture into them); the file and block headers every DC6 writer puts.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

int TilesAlong(int pixels) { return pixels <= 0 ? 0 : (pixels + dc6::kTileSize - 1) / dc6::kTileSize; }

// The caller has tested the size (CheckDc6Size): a block ending past the
// 32-bit offset fields would be a file with wrapped offsets, so it is a fault.
void CheckBlockEnd(std::uint64_t block_end, const char* writer) {
  if (block_end > kMaxDc6Bytes) throw std::logic_error(std::string(writer) + ": file too large");
}

void PutHeader(OutputSink& stream, int block_count) {
  Dc6HeaderFields header;
  header.block_count = block_count;
  PutDc6Header(stream, header);
}

}  // namespace

std::uint64_t MaxDc6FileSize(int width, int height) {
  const std::uint64_t across = static_cast<std::uint64_t>(TilesAlong(width));
  const std::uint64_t tiles = across * static_cast<std::uint64_t>(TilesAlong(height));
  const std::uint64_t rows = static_cast<std::uint64_t>(std::max(height, 0)) * across;  // rows of all tiles
  const std::uint64_t per_tile = dc6::kOffsetEntrySize + dc6::block::kSize + dc6::kTrailerSize;
  // Each encoded row takes at most two bytes per pixel and two more.
  return dc6::header::kSize + tiles * per_tile +
         2 * static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) +
         2 * rows;
}

namespace {

// Header, offset table, and per block its header and trailer.
std::uint64_t Dc6FixedBytes(int width, int height) {
  const std::uint64_t tiles =
      static_cast<std::uint64_t>(TilesAlong(width)) * static_cast<std::uint64_t>(TilesAlong(height));
  return dc6::header::kSize + tiles * (dc6::kOffsetEntrySize + dc6::block::kSize + dc6::kTrailerSize);
}

// The stream bytes of every row of one tile column `columns` wide, without
// transparency: literal runs of at most 127 pixels, each after its code, and
// the end-of-row code.
std::uint64_t OpaqueRowBytes(int columns) {
  const auto pixels = static_cast<std::uint64_t>(columns);
  return pixels + (pixels + dc6::kMaxRun - 1) / dc6::kMaxRun + 1;
}

bool UsesTransparentRuns(const RunSettings& state) { return TranscolIndex(state).has_value(); }

// The least bytes the file can take: without transparency its exact size, with
// it that of a picture all transparent (one end-of-row code per tile row).
std::uint64_t LeastDc6FileSize(const RunSettings& state, int width, int height) {
  if (width <= 0 || height <= 0) return dc6::header::kSize;
  const int across = TilesAlong(width);
  std::uint64_t row_bytes = 0;  // one row of the picture, through every tile column
  if (UsesTransparentRuns(state)) {
    row_bytes = static_cast<std::uint64_t>(across);
  } else {
    const int last = width - (across - 1) * dc6::kTileSize;
    row_bytes = static_cast<std::uint64_t>(across - 1) * OpaqueRowBytes(dc6::kTileSize) + OpaqueRowBytes(last);
  }
  return Dc6FixedBytes(width, height) + row_bytes * static_cast<std::uint64_t>(height);
}

[[noreturn]] void RefuseDc6Size(int width, int height, std::uint64_t bytes, bool at_least, std::uint64_t limit) {
  FatalError(ErrorDetail("Its DC6 file would take " + std::string(at_least ? "at least " : "") + std::to_string(bytes) +
                         " bytes; the file's 32-bit offsets reach " + std::to_string(limit) + " at most"),
             "Picture too large for dc6: %i x %i\n", width, height);
}

}  // namespace

void CheckDc6Size(const RunSettings& state, int width, int height, std::uint64_t limit) {
  const std::uint64_t least = LeastDc6FileSize(state, width, height);
  if (least > limit) RefuseDc6Size(width, height, least, UsesTransparentRuns(state), limit);
}

bool Dc6SizeSettledByHeader(const RunSettings& state, int width, int height, std::uint64_t limit) {
  // Without transparency the size alone gave the exact figure; a picture that cannot pass the limit needs no count.
  return !UsesTransparentRuns(state) || MaxDc6FileSize(width, height) <= limit;
}

void CheckDc6Size(const RunSettings& state, const ImageBuffer& picture, std::uint64_t limit) {
  if (Dc6SizeSettledByHeader(state, picture.width, picture.height, limit)) return;
  CountingSink streams;
  for (int y = 0; y < picture.height; y += dc6::kTileSize)
    for (int x = 0; x < picture.width; x += dc6::kTileSize) {
      const std::size_t top_left =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x);
      EncodeBlockDC6(state, ByteView(picture.pixels).subspan(top_left), streams,
                     std::min(dc6::kTileSize, picture.width - x), std::min(dc6::kTileSize, picture.height - y),
                     picture.width);
    }
  const std::uint64_t bytes = Dc6FixedBytes(picture.width, picture.height) + streams.Size();
  if (bytes > limit) RefuseDc6Size(picture.width, picture.height, bytes, false, limit);
}

void PutDc6Header(OutputSink& stream, const Dc6HeaderFields& header) {
  std::uint8_t* out = stream.Reserve(dc6::header::kSize);
  StoreU32LE(out + dc6::header::kVersion, static_cast<std::uint32_t>(header.version));
  StoreU32LE(out + dc6::header::kFlags, header.flags);
  StoreU32LE(out + dc6::header::kEncoding, header.encoding);
  std::memcpy(out + dc6::header::kTermination, header.termination.data(), dc6::kTerminationSize);
  StoreU32LE(out + dc6::header::kDirections, static_cast<std::uint32_t>(header.directions));
  StoreU32LE(out + dc6::header::kBlockCount, static_cast<std::uint32_t>(header.block_count));
  stream.Commit(dc6::header::kSize);
}

void StoreDc6BlockHeader(std::uint8_t* out, const Dc6BlockFields& block) {
  StoreU32LE(out + dc6::block::kFlip, block.flip);
  StoreU32LE(out + dc6::block::kWidth, static_cast<std::uint32_t>(block.width));
  StoreU32LE(out + dc6::block::kHeight, static_cast<std::uint32_t>(block.height));
  StoreU32LE(out + dc6::block::kOffsetX, static_cast<std::uint32_t>(block.offset_x));
  StoreU32LE(out + dc6::block::kOffsetY, static_cast<std::uint32_t>(block.offset_y));
  StoreU32LE(out + dc6::block::kReserved, block.reserved);
  StoreU32LE(out + dc6::block::kNextBlock, block.next_block);
  StoreU32LE(out + dc6::block::kLength, block.length);
}

// The whole picture is handed to the writer of strips a row of tiles at a
// time, so that the two give the same file by construction.
int WriteDC6(const RunSettings& state, OutputSink& stream, const ImageBuffer& picture) {
  const int width = picture.width;
  const int height = picture.height;
  Dc6TileWriter writer(state, stream, width, height);
  std::fprintf(state.console, "Image Size: %i x %i Subdivides: %i\n", width, height, writer.BlockCount());
  for (int y = 0; y < height; y += dc6::kTileSize) {
    const int rows = writer.RowsOfNextStrip();
    const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    writer.TakeStrip(ByteView(picture.pixels).subspan(start, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width)),
                     rows);
  }
  writer.Finish();
  return writer.BlockCount();
}

}  // namespace tilecast

namespace tilecast {

Dc6TileWriter::Dc6TileWriter(const RunSettings& state, OutputSink& stream, int width, int height)
    : state_(state),
      stream_(stream),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      across_(TilesAlong(width)),
      block_count_(across_ * TilesAlong(height)) {
  PutHeader(stream, block_count_);
  table_start_ = stream.Tell();
  // The table is filled in by Finish; until then its place holds zeros.
  const std::size_t table_bytes = static_cast<std::size_t>(block_count_) * dc6::kOffsetEntrySize;
  std::memset(stream.Reserve(table_bytes), 0, table_bytes);
  stream.Commit(table_bytes);
  offsets_.reserve(static_cast<std::size_t>(block_count_));
}

int Dc6TileWriter::RowsOfNextStrip() const { return std::min(dc6::kTileSize, height_ - rows_done_); }

// Each tile goes whole into room reserved on the stream: its header, its
// codes, then the two header fields learned from them and the trailer.
void Dc6TileWriter::TakeStrip(ByteView strip, int rows) {
  // A strip is the next row of tiles exactly: the writer cuts tiles from it by the picture's width.
  if (rows != RowsOfNextStrip() || rows <= 0 ||
      strip.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_))
    throw std::invalid_argument("Dc6TileWriter: strip size");
  for (int x = 0; x < width_; x += dc6::kTileSize) {
    const int tile_width = std::min(dc6::kTileSize, width_ - x);
    const std::size_t most = dc6::block::kSize + MaxEncodedBlockDC6(tile_width, rows) + dc6::kTrailerSize;
    const std::uint64_t block_start = stream_.Tell();

    std::uint8_t* const block = stream_.Reserve(most);
    std::uint8_t* const codes = block + dc6::block::kSize;
    std::uint8_t* end =
        EncodeBlockDC6(state_, strip.subspan(static_cast<std::size_t>(x)), tile_width, rows, width_, codes);
    const auto length = static_cast<std::uint32_t>(end - codes);
    for (std::size_t i = 0; i < dc6::kTrailerSize; ++i) *end++ = dc6::kTerminator;
    const auto block_size = static_cast<std::size_t>(end - block);
    CheckBlockEnd(block_start + block_size, "Dc6TileWriter");
    offsets_.push_back(static_cast<std::uint32_t>(block_start));
    // flip, offsets and reserved stay 0.
    Dc6BlockFields fields;
    fields.width = tile_width;
    fields.height = rows;
    fields.next_block = static_cast<std::uint32_t>(block_start + block_size);
    fields.length = length;
    StoreDc6BlockHeader(block, fields);
    stream_.Commit(block_size);
  }
  rows_done_ += rows;
}

void Dc6TileWriter::Finish() {
  // Every row of tiles must have been handed over.
  if (rows_done_ != height_ && block_count_ != 0) throw std::logic_error("Dc6TileWriter: rows missing");
  const std::uint64_t end = stream_.Tell();
  stream_.Seek(table_start_);
  for (const std::uint32_t offset : offsets_) stream_.PutU32LE(offset);
  stream_.Seek(end);
}

}  // namespace tilecast
