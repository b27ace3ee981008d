// WriteDC6: a picture as one DC6 file of 256 x 256 tiles, every block with zero offsets.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

int TilesAlong(int pixels) { return pixels <= 0 ? 0 : (pixels + dc6::kTileSize - 1) / dc6::kTileSize; }

void PutHeader(OutputSink& stream, int block_count) {
  std::uint8_t* out = stream.Reserve(dc6::header::kSize);
  StoreU32LE(out + dc6::header::kVersion, dc6::kVersion);
  StoreU32LE(out + dc6::header::kFlags, dc6::kFlagsWritten);
  StoreU32LE(out + dc6::header::kEncoding, dc6::kEncodingWritten);
  std::memset(out + dc6::header::kTermination, dc6::kTerminator, dc6::kTerminationSize);
  StoreU32LE(out + dc6::header::kDirections, dc6::kDirectionsWritten);
  StoreU32LE(out + dc6::header::kBlockCount, static_cast<std::uint32_t>(block_count));
  stream.Commit(dc6::header::kSize);
}

// One block: its header with next_block and length left 0, the encoded tile,
// then those two fields patched in, and the trailer.
void PutBlock(const ConversionState& state, OutputSink& stream, const ImageBuffer& picture, std::uint64_t table_entry,
              int x, int y, int width, int height) {
  const std::uint64_t block_start = stream.Tell();
  stream.Seek(table_entry);
  stream.PutU32LE(static_cast<std::uint32_t>(block_start));
  stream.Seek(block_start);

  // flip, offset_x, offset_y and reserved stay 0.
  std::uint8_t* out = stream.Reserve(dc6::block::kSize);
  std::memset(out, 0, dc6::block::kSize);
  StoreU32LE(out + dc6::block::kWidth, static_cast<std::uint32_t>(width));
  StoreU32LE(out + dc6::block::kHeight, static_cast<std::uint32_t>(height));
  stream.Commit(dc6::block::kSize);

  const std::uint64_t stream_start = stream.Tell();
  const std::size_t top_left =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x);
  EncodeBlockDC6(state, ByteView(picture.pixels).subspan(top_left), stream, width, height, picture.width);

  const std::uint64_t stream_end = stream.Tell();
  stream.Seek(block_start + dc6::block::kNextBlock);
  stream.PutU32LE(static_cast<std::uint32_t>(stream_end + dc6::kTrailerSize));
  stream.Seek(block_start + dc6::block::kLength);
  stream.PutU32LE(static_cast<std::uint32_t>(stream_end - stream_start));
  stream.Seek(stream_end);
  for (std::size_t i = 0; i < dc6::kTrailerSize; ++i) stream.Put(dc6::kTerminator);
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

void WriteDC6(ConversionState& state, OutputSink& stream, const ImageBuffer& picture) {
  const int width = state.image_width;
  const int height = state.image_height;
  // The tiles are cut from the picture by the size in the state; both must agree.
  if (picture.width != width || picture.height != height) throw std::invalid_argument("WriteDC6: picture size");
  const int across = TilesAlong(width);
  const int down = TilesAlong(height);
  state.block_count = across * down;

  PutHeader(stream, state.block_count);
  const std::uint64_t table_start = stream.Tell();
  for (int i = 0; i < state.block_count; ++i) stream.PutU32LE(0);
  std::fprintf(state.console, "Image Size: %i x %i Subdivides: %i\n", width, height, state.block_count);

  for (int ty = 0; ty < down; ++ty) {
    for (int tx = 0; tx < across; ++tx) {
      const int x = tx * dc6::kTileSize;
      const int y = ty * dc6::kTileSize;
      const std::uint64_t entry = table_start + static_cast<std::uint64_t>(ty * across + tx) * dc6::kOffsetEntrySize;
      PutBlock(state, stream, picture, entry, x, y, std::min(dc6::kTileSize, width - x),
               std::min(dc6::kTileSize, height - y));
    }
  }
}

}  // namespace tilecast
