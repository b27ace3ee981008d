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

// The rows of tiles, or the first block taller than the first block of its
// row: its top would lie in rows above, already written.
struct RowsOrTaller {
  std::vector<Dc6TileRow> rows;
  std::optional<std::size_t> taller;
};
RowsOrTaller RowsOfTiles(const Dc6FileFacts& facts, const TileLayoutDC6& layout) {
  std::vector<Dc6TileRow> rows;
  for (std::size_t i = 0; i < facts.blocks.size(); ++i) {
    if (layout.block_x[i] == 0) rows.push_back({i, i, facts.blocks[i].height});
    if (facts.blocks[i].height > rows.back().height) return {{}, i};
    rows.back().end = i + 1;
  }
  return {rows, std::nullopt};
}

void StreamJoined(const RunSettings& state, const std::string& input_name, ByteSource& input,
                  const Dc6FileFacts& facts, const TileLayoutDC6& layout, const std::vector<Dc6TileRow>& rows) {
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
  for (const Dc6TileRow& row : rows) {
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

Dc6ToPicturesPlan PlanDc6ToPictures(const RunSettings& state, ByteSource& input) {
  Dc6ToPicturesPlan plan;
  plan.facts = ReadDc6Facts(input);
  // The notice stands before a -width refusal of the layout, as it always has.
  NoticeOtherDirectionsDC6(state, DirectionsDC6(input.Read(0, dc6::header::kSize)), plan.facts.block_count);
  if (plan.facts.has_offsets) {
    plan.streamed = true;
    plan.path = {kStreamed, "frame set, one frame at a time"};
    return plan;
  }
  plan.layout = LayOutTilesDC6(state, plan.facts.blocks);
  RowsOrTaller rows = RowsOfTiles(plan.facts, plan.layout);
  // An empty joined picture goes out as one pixel, by the whole-picture path.
  if (plan.layout.width <= 0 || plan.layout.height <= 0) {
    plan.path = {kWholeFile, "tiled picture of no pixels, written as one pixel"};
    return plan;
  }
  // Blocks that overlap earlier rows are drawn over them in one whole picture, from the file loaded whole.
  if (rows.taller) {
    plan.path = {kWholeFile, "tiled picture whose block " + std::to_string(*rows.taller) +
                                 " is taller than the first block of its row"};
    return plan;
  }
  plan.streamed = true;
  plan.rows = std::move(rows.rows);
  plan.path = {kStreamed, "tiled picture, one row of tiles at a time"};
  return plan;
}

void ConvertPlannedDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteSource& input,
                                 const Dc6ToPicturesPlan& plan) {
  const Dc6FileFacts& facts = plan.facts;
  if (plan.streamed && facts.has_offsets) {
    StreamFrames(state, input_name, input, facts);
  } else if (plan.streamed) {
    StreamJoined(state, input_name, input, facts, plan.layout, plan.rows);
  } else {
    const Bytes file = ReadAllBytes(input);
    AssembleTilesDC6(state, input_name, GetFileInfoDC6(file));
  }
}

void StreamDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteSource& input) {
  ConvertPlannedDc6ToPictures(state, input_name, input, PlanDc6ToPictures(state, input));
}

}  // namespace tilecast
