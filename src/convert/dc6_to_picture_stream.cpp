// DC6 to pictures without the file or the picture in memory: block headers first,
// then each block's stream read where it lies, decoded into one reused frame
// or into a strip of one row of tiles that is written before the next.
#include "convert/dc6_to_picture.h"

#include <memory>
#include <optional>

#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/file_output.h"
#include "common/image_buffer.h"
#include "convert/dc6_picture_parts.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "picture/picture_output.h"

namespace tilecast {
namespace {

void StreamFrames(const RunSettings& state, const std::string& input_name, ByteSource& input,
                  const Dc6FileFacts& facts) {
  WriteFramesDC6(state, input_name, facts.termination, facts.blocks,
                 [&](std::size_t index) { return ReadStreamedBlockDC6(input, facts.blocks[index]); });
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

void StreamJoined(const RunSettings& state, const std::string& input_name, ByteSource& input,
                  const Dc6FileFacts& facts, const TileLayoutDC6& layout, const std::vector<TileRow>& rows) {
  // A picture the picture format cannot hold is refused before anything is decoded.
  CheckJoinedPictureDC6(state, input_name, layout);
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);

  // Output errors wait until every block is decoded, as they come after the decoding in the whole-picture path.
  DeferredOutput output;
  std::unique_ptr<OutputFile> file;
  std::optional<PictureRowWriter> writer;
  std::string output_name;
  output.Run([&] {
    output_name = OutputNameFor(state, input_name, PictureExtension(state));
    file = CreateOutputFile(state.output_folder, output_name, PictureRowWriter::MaxFileSize(state, width, height));
    writer.emplace(state, *file, width, height);
  });

  ImageBuffer strip;
  for (const TileRow& row : rows) {
    RefillImageBuffer(state, strip, width, row.height);
    // The strip holds the picture's rows from the top of its row of tiles down.
    const std::int64_t strip_top = layout.block_bottom[row.first] - row.height;
    for (std::size_t i = row.first; i < row.end; ++i)
      DrawTileDC6(state, facts.termination, layout, i, ReadStreamedBlockDC6(input, facts.blocks[i]), strip, strip_top);
    output.Run([&] { writer->TakeRows(strip.pixels, row.height, width); });
  }
  output.Run([&] {
    writer->Finish();
    file->Commit();
  });
  output.ThrowIfFailed();
  PrintJoinedPictureDC6(state, output_name, width, height);
}

}  // namespace

void StreamDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteSource& input) {
  const Dc6FileFacts facts = ReadDc6Facts(input);
  NoticeOtherDirectionsDC6(state, DirectionsDC6(input.Read(0, dc6::header::kSize)), facts.block_count);
  if (facts.has_offsets) {
    StreamFrames(state, input_name, input, facts);
    return;
  }
  const TileLayoutDC6 layout = LayOutTilesDC6(state, facts.blocks);
  // An empty joined picture goes out as one pixel, by the whole-picture path.
  const bool empty = layout.width <= 0 || layout.height <= 0;
  if (const auto rows = RowsOfTiles(facts, layout); rows && !empty) {
    StreamJoined(state, input_name, input, facts, layout, *rows);
    return;
  }
  // Blocks that overlap earlier rows are drawn over them in one whole picture, from the file loaded whole.
  const Bytes file = ReadAllBytes(input);
  AssembleTilesDC6(state, input_name, GetFileInfoDC6(file));
}

}  // namespace tilecast
