// DC6 to pictures without the file or the picture in memory: block headers first,
// then each block's stream read where it lies, decoded into one reused frame
// or into a strip of one row of tiles that is written before the next.
#include "convert/dc6_to_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/file_output.h"
#include "common/image_buffer.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "picture/picture_output.h"

namespace tilecast {
namespace {

// Bytes after a stream's end that the decoder may read: the data of a literal
// run whose code is the stream's last byte, or the block-end test after it.
constexpr std::size_t kReadPastStream = dc6::kMaxRun + dc6::kTrailerSize;

// Makes `block` the current block, as SelectBlockDC6 does, with its stream
// read from the input. The view holds every byte the decoder can reach, so it
// decodes as it would in the loaded file.
Dc6Block SelectStreamedBlock(ConversionState& state, ByteSource& input, const Dc6BlockFacts& block) {
  state.image_width = block.width;
  state.image_height = block.height;
  return {.width = block.width,
          .height = block.height,
          .data = input.Read(block.StreamStart(), static_cast<std::size_t>(block.length) + kReadPastStream),
          .length = block.length};
}

// Sizes `picture` to width x height, every pixel the fill colour, reusing its
// memory where it is large enough. "Not enough memory\n" as NewImageBuffer.
void RefillPicture(const ConversionState& state, ImageBuffer& picture, int width, int height) {
  const std::uint64_t size = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (size > picture.pixels.capacity()) {
    picture = NewImageBuffer(state, width, height);
    return;
  }
  picture.pixels.resize(static_cast<std::size_t>(size));
  picture.width = width;
  picture.height = height;
  if (size != 0) std::memset(picture.pixels.data(), FillIndex(state), size);
}

void StreamFrames(ConversionState& state, ByteSource& input, const Dc6FileFacts& facts) {
  StripExtension(state.input_name);
  const std::string base = state.input_name;
  const char* extension = PictureExtension(state);
  // The last frame's name is the longest: test it before any frame is written.
  FormOutputName(state, "%s-%03i.%s", base.c_str(), state.block_count - 1, extension);
  // Every frame counts against the limit before the first is written.
  std::uint64_t pixels = 0;
  for (const Dc6BlockFacts& block : facts.blocks)
    // An empty frame is written as one pixel.
    pixels +=
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(block.width) * static_cast<std::uint64_t>(block.height));
  CheckOutputPixels(state, pixels);
  ImageBuffer frame;
  for (int i = 0; i < state.block_count; ++i) {
    const Dc6Block block = SelectStreamedBlock(state, input, facts.blocks[static_cast<std::size_t>(i)]);
    // A frame the picture format cannot hold is refused before memory is spent on it.
    CheckPictureSize(state, block.width, block.height);
    RefillPicture(state, frame, block.width, block.height);
    DecodeBlockDC6(state, block.data, block.length, block.width, block.height, frame, 0, 0);
    if (frame.pixels.empty()) frame = OnePixelIfEmpty(state, std::move(frame), "Frame", i);
    FormOutputName(state, "%s-%03i.%s", base.c_str(), i, extension);
    WritePicture(state, state.output_name, static_cast<const ImageBuffer&>(frame));
    std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
  }
  std::fprintf(state.console, "Image size %i x %i: Frames:%i\n", state.image_width, state.image_height,
               state.block_count);
}

// A row of tiles: its blocks, and its height, that of its first block.
struct TileRow {
  std::size_t first = 0;
  std::size_t end = 0;
  int height = 0;
};

// The rows of tiles, or nothing when a block is taller than the first block
// of its row: its top would lie in rows above, already written.
std::optional<std::vector<TileRow>> RowsOfTiles(const Dc6FileFacts& facts, const TileLayoutDC6& layout) {
  std::vector<TileRow> rows;
  for (std::size_t i = 0; i < facts.blocks.size(); ++i) {
    if (layout.block_x[i] == 0) rows.push_back({i, i, facts.blocks[i].height});
    if (facts.blocks[i].height > rows.back().height) return std::nullopt;
    rows.back().end = i + 1;
  }
  return rows;
}

void StreamJoined(ConversionState& state, ByteSource& input, const Dc6FileFacts& facts, const TileLayoutDC6& layout,
                  const std::vector<TileRow>& rows) {
  // A picture the picture format cannot hold is refused before anything is decoded.
  CheckPictureSize(state, layout.width, layout.height);
  CheckOutputPixels(state, static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height));
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);

  // Output errors wait until every block is decoded, as they come after the decoding in the whole-picture path.
  DeferredOutput output;
  std::unique_ptr<OutputFile> file;
  std::optional<PictureRowWriter> writer;
  output.Run([&] {
    file = CreateOutputFileFor(state, PictureExtension(state), PictureRowWriter::MaxFileSize(state, width, height));
    writer.emplace(state, *file, width, height);
  });

  ImageBuffer strip;
  for (const TileRow& row : rows) {
    RefillPicture(state, strip, width, row.height);
    for (std::size_t i = row.first; i < row.end; ++i) {
      const Dc6Block block = SelectStreamedBlock(state, input, facts.blocks[i]);
      NoticeBlockOutsideDC6(state, i, layout.block_x[i], static_cast<int>(layout.block_bottom[i] - block.height),
                            width, height);
      // Every block of a row stands on the row's bottom edge.
      DecodeBlockDC6(state, block.data, block.length, block.width, block.height, strip, layout.block_x[i],
                     row.height - block.height);
    }
    output.Run([&] { writer->TakeRows(strip.pixels, row.height, width); });
  }
  output.Run([&] {
    writer->Finish();
    file->Commit();
  });
  output.ThrowIfFailed();
  std::fprintf(state.console, "Wrote %s...\nImage size: %i x %i\n", state.output_name.c_str(), width, height);
}

// The file loaded whole and converted as GetFileInfoDC6 and the whole-picture conversions do.
void LoadAndConvert(ConversionState& state, ByteSource& input) {
  state.input_data = ReadAllBytes(input);
  GetFileInfoDC6(state);
  if (state.has_offsets)
    ExtractFramesDC6(state);
  else
    AssembleTilesDC6(state);
}

}  // namespace

void StreamDc6ToPictures(ConversionState& state, ByteSource& input) {
  const Dc6FileFacts facts = ReadDc6Facts(input);
  // Only the first direction's blocks are read on this path.
  if (const int directions = DirectionsDC6(input.Read(0, dc6::header::kSize)); directions > 1)
    std::fprintf(LossConsole(state),
                 "This file holds %i directions of %i frames; only the first direction is converted: -sheet reads "
                 "them all\n",
                 directions, facts.block_count);
  state.termination = facts.termination;
  state.block_count = facts.block_count;
  state.has_offsets = facts.has_offsets;
  if (state.has_offsets) {
    StreamFrames(state, input, facts);
    return;
  }
  const TileLayoutDC6 layout = LayOutTilesDC6(state, facts.blocks);
  // An empty joined picture goes out as one pixel, by the whole-picture path.
  const bool empty = layout.width <= 0 || layout.height <= 0;
  if (const auto rows = RowsOfTiles(facts, layout); rows && !empty) {
    StreamJoined(state, input, facts, layout, *rows);
    return;
  }
  // Blocks that overlap earlier rows are drawn over them in one whole picture.
  LoadAndConvert(state, input);
}

}  // namespace tilecast
