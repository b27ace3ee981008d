// DC6 to PCX: a frame set becomes one PCX file per block, a tiled file one joined picture.
#include <algorithm>
#include <utility>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/picture_output.h"
#include "driver/services.h"
#include "pcx/pcx.h"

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

ImageBuffer OnePixelIfEmpty(const ConversionState& state, ImageBuffer picture, const char* what, int index) {
  if (picture.width > 0 && picture.height > 0) return picture;
  std::fprintf(state.console, "%s", what);
  if (index >= 0) std::fprintf(state.console, " %i", index);
  std::fprintf(state.console, " is %i x %i: written as a 1 x 1 picture of the fill colour\n", picture.width,
               picture.height);
  return NewImageBuffer(state, 1, 1);
}

void NoticeBlockOutsideDC6(const ConversionState& state, std::size_t index, int x, int top, int picture_width,
                           int picture_height) {
  // A block taller than the first of its row, or a row wider than the last, is clipped.
  if (const std::int64_t outside =
          PixelsOutside(x, top, state.image_width, state.image_height, picture_width, picture_height);
      outside > 0)
    std::fprintf(state.console,
                 "Block %zu (%i x %i at %i,%i) reaches outside the %i x %i picture: %lld pixels left out\n", index,
                 state.image_width, state.image_height, x, top, picture_width, picture_height,
                 static_cast<long long>(outside));
}

ImageBuffer DecodeFrameDC6(ConversionState& state, int index) {
  SelectBlockDC6(state, state.blocks.at(static_cast<std::size_t>(index)));
  // A frame the picture format cannot hold is refused before memory is spent on it.
  CheckPictureSize(state, state.image_width, state.image_height);
  ImageBuffer frame = NewImageBuffer(state, state.image_width, state.image_height);
  DecodeBlockDC6(state, state.block_data, state.block_data_length, state.image_width, state.image_height, frame, 0, 0);
  return frame;
}

TileLayoutDC6 LayOutTilesDC6(ConversionState& state) {
  std::vector<Dc6BlockFacts> sizes(static_cast<std::size_t>(state.block_count));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SelectBlockDC6(state, state.blocks[i]);
    sizes[i].width = state.image_width;
    sizes[i].height = state.image_height;
  }
  return LayOutTilesDC6(state, sizes);
}

TileLayoutDC6 LayOutTilesDC6(ConversionState& state, const std::vector<Dc6BlockFacts>& blocks) {
  TileLayoutDC6 layout;
  std::int64_t column = 0;
  int previous_width = 0;
  state.image_width = 0;
  state.image_height = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (previous_width != dc6::kTileSize) column = 0;
    // Within a row every block before this one is 256 wide, so the column stays small.
    layout.block_x[i] = static_cast<int>(column);
    if (column == 0) layout.height += blocks[i].height;
    layout.block_bottom[i] = layout.height;
    column += blocks[i].width;
    previous_width = blocks[i].width;
    state.image_width = blocks[i].width;
    state.image_height = blocks[i].height;
  }
  layout.width = column;
  return layout;
}

void DrawTilesDC6(ConversionState& state, const TileLayoutDC6& layout, ImageBuffer& picture) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(state.block_count); ++i) {
    SelectBlockDC6(state, state.blocks[i]);
    // The bottom edge of every block of a row lies on the row's bottom edge.
    const auto top = static_cast<int>(layout.block_bottom[i] - state.image_height);
    NoticeBlockOutsideDC6(state, i, layout.block_x[i], top, picture.width, picture.height);
    DecodeBlockDC6(state, state.block_data, state.block_data_length, state.image_width, state.image_height, picture,
                   layout.block_x[i], top);
  }
}

ImageBuffer JoinTilesDC6(ConversionState& state) {
  const TileLayoutDC6 layout = LayOutTilesDC6(state);
  // A picture the picture format cannot hold is refused before memory is spent on it.
  CheckPictureSize(state, layout.width, layout.height);
  CheckOutputPixels(state, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(layout.width) *
                                                          static_cast<std::uint64_t>(layout.height)));
  ImageBuffer picture = NewImageBuffer(state, layout.width, layout.height);
  DrawTilesDC6(state, layout, picture);
  return picture;
}

void ExtractFramesDC6(ConversionState& state) {
  StripExtension(state.input_name);
  const std::string base = state.input_name;
  const char* extension = PictureExtension(state);
  // The last frame's name is the longest: test it before any frame is written.
  FormOutputName(state, "%s-%03i.%s", base.c_str(), state.block_count - 1, extension);
  // Every frame counts against the limit before the first is written.
  std::uint64_t pixels = 0;
  for (int i = 0; i < state.block_count; ++i) {
    SelectBlockDC6(state, state.blocks[static_cast<std::size_t>(i)]);
    // An empty frame is written as one pixel.
    pixels += std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(state.image_width) * static_cast<std::uint64_t>(state.image_height));
  }
  CheckOutputPixels(state, pixels);
  for (int i = 0; i < state.block_count; ++i) {
    ImageBuffer frame = OnePixelIfEmpty(state, DecodeFrameDC6(state, i), "Frame", i);
    FormOutputName(state, "%s-%03i.%s", base.c_str(), i, extension);
    WritePicture(state, state.output_name, std::move(frame));
    std::fprintf(state.console, "Wrote %s....\n", state.output_name.c_str());
  }
  std::fprintf(state.console, "Image size %i x %i: Frames:%i\n", state.image_width, state.image_height,
               state.block_count);
}

void AssembleTilesDC6(ConversionState& state) {
  ImageBuffer picture = OnePixelIfEmpty(state, JoinTilesDC6(state), "The joined picture", -1);
  const int width = picture.width;
  const int height = picture.height;
  StripExtension(state.input_name);
  FormOutputName(state, "%s.%s", state.input_name.c_str(), PictureExtension(state));
  WritePicture(state, state.output_name, std::move(picture));
  std::fprintf(state.console, "Wrote %s...\nImage size: %i x %i\n", state.output_name.c_str(), width, height);
}

}  // namespace tilecast
