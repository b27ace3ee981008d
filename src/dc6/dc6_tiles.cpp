// The tiles of a joined DC6 picture: where each block goes, and the blocks drawn there.
#include <algorithm>
#include <optional>
#include <string>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/image_buffer.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

// Pixels of the block's rectangle that lie outside the picture.
std::int64_t PixelsOutside(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           std::int64_t picture_width, std::int64_t picture_height) {
  const std::int64_t inside_w =
      std::max<std::int64_t>(0, std::min<std::int64_t>(x + width, picture_width) - std::max<std::int64_t>(x, 0));
  const std::int64_t inside_h =
      std::max<std::int64_t>(0, std::min<std::int64_t>(y + height, picture_height) - std::max<std::int64_t>(y, 0));
  return width * height - inside_w * inside_h;
}

}  // namespace

ImageBuffer OnePixelIfEmpty(const RunSettings& state, ImageBuffer picture, const char* what, int index) {
  if (picture.width > 0 && picture.height > 0) return picture;
  // The picture will not come back as the empty frame it was: printed under -q too.
  std::FILE* console = LossConsole(state);
  std::fprintf(console, "%s", what);
  if (index >= 0) std::fprintf(console, " %i", index);
  std::fprintf(console, " is %i x %i: written as a 1 x 1 picture of the fill colour\n", picture.width,
               picture.height);
  return NewImageBuffer(state, 1, 1);
}

void NoticeBlockOutsideDC6(const RunSettings& state, std::size_t index, const Dc6Block& block, int x, int top,
                           int picture_width, int picture_height) {
  // A block taller than the first of its row, or a row wider than the last, is clipped.
  if (const std::int64_t outside =
          PixelsOutside(x, top, block.width, block.height, picture_width, picture_height);
      outside > 0)
    std::fprintf(LossConsole(state), "Block %zu (%i x %i at %i,%i) reaches outside the %i x %i picture: %s left out\n",
                 index, block.width, block.height, x, top, picture_width, picture_height,
                 Counted(static_cast<std::uint64_t>(outside), "pixel").c_str());
}

std::vector<Dc6BlockFacts> BlockSizesDC6(const LoadedDc6& dc6) {
  std::vector<Dc6BlockFacts> sizes(static_cast<std::size_t>(dc6.block_count));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const Dc6Block block = ReadBlockDC6(dc6.blocks[i]);
    sizes[i].width = block.width;
    sizes[i].height = block.height;
  }
  return sizes;
}

TileLayoutDC6 LayOutTilesDC6(const RunSettings& state, const LoadedDc6& dc6) {
  return LayOutTilesDC6(state, BlockSizesDC6(dc6));
}

namespace {

// Rows of tiles `width` wide: a block joins the row until the row's blocks add
// up to the width. Nothing when they do not add up to it exactly, row by row.
std::optional<TileLayoutDC6> LayOutRowsOfWidth(const std::vector<Dc6BlockFacts>& blocks, std::int64_t width) {
  TileLayoutDC6 layout;
  std::int64_t column = width;  // the first block starts a row
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (column == width) column = 0;
    layout.block_x[i] = static_cast<int>(column);
    if (column == 0) layout.height += blocks[i].height;
    layout.block_bottom[i] = layout.height;
    column += blocks[i].width;
    // A row wider than asked cannot be made narrower.
    if (column > width) return std::nullopt;
  }
  if (column != width) return std::nullopt;
  layout.width = width;
  return layout;
}

// The widths that -width could be given for these blocks, in ascending order:
// each is the width of some first row.
std::string WidthsThatFit(const std::vector<Dc6BlockFacts>& blocks) {
  std::string widths;
  std::int64_t first_row = 0;
  for (const Dc6BlockFacts& block : blocks) {
    if (block.width == 0) continue;  // the same first row as before
    first_row += block.width;
    if (!LayOutRowsOfWidth(blocks, first_row)) continue;
    widths += (widths.empty() ? "" : ", ") + std::to_string(first_row);
  }
  return widths;
}

// The layout the file's tiles give by themselves: a row goes on while each block of it is 256 wide.
TileLayoutDC6 LayOutRowsAsTheyFall(const std::vector<Dc6BlockFacts>& blocks) {
  TileLayoutDC6 layout;
  std::int64_t column = 0;
  int previous_width = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (previous_width != dc6::kTileSize) column = 0;
    // Within a row every block before this one is 256 wide, so the column stays small.
    layout.block_x[i] = static_cast<int>(column);
    if (column == 0) layout.height += blocks[i].height;
    layout.block_bottom[i] = layout.height;
    column += blocks[i].width;
    previous_width = blocks[i].width;
  }
  layout.width = column;
  return layout;
}

}  // namespace

TileLayoutDC6 LayOutTilesDC6(const RunSettings& state, const std::vector<Dc6BlockFacts>& blocks) {
  if (state.tile_width == 0) return LayOutRowsAsTheyFall(blocks);
  std::optional<TileLayoutDC6> layout = LayOutRowsOfWidth(blocks, state.tile_width);
  if (!layout) {
    const std::string widths = WidthsThatFit(blocks);
    FatalError(ErrorDetail(widths.empty() ? "No width fits these tiles" : "Widths that fit: " + widths),
               "-width %i does not fit the tiles of this file: their rows do not add up to it\n", state.tile_width);
  }
  return *layout;
}

void DrawTileDC6(const RunSettings& state, const std::array<int, 4>& termination, const TileLayoutDC6& layout,
                 std::size_t index, const Dc6Block& block, ImageBuffer& band, std::int64_t band_top) {
  // The bottom edge of every block of a row lies on the row's bottom edge.
  const auto top = static_cast<int>(layout.block_bottom[index] - block.height);
  NoticeBlockOutsideDC6(state, index, block, layout.block_x[index], top, static_cast<int>(layout.width),
                        static_cast<int>(layout.height));
  DecodeBlockDC6(termination, state.console, block.data, block.length, block.width, block.height, band, layout.block_x[index],
                 static_cast<int>(top - band_top));
}

void DrawTilesDC6(const RunSettings& state, const LoadedDc6& dc6, const TileLayoutDC6& layout, ImageBuffer& picture) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(dc6.block_count); ++i)
    DrawTileDC6(state, dc6.termination, layout, i, ReadBlockDC6(dc6.blocks[i]), picture, 0);
}

}  // namespace tilecast
