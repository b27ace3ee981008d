// DC6 to pictures: a frame set becomes one picture file per block, a tiled
// file one joined picture; with the parts the streamed conversion shares.
#include "convert/dc6_to_picture.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/counted.h"
#include "common/file_names.h"
#include "common/image_buffer.h"
#include "convert/dc6_picture_parts.h"
#include "convert/foreign_files.h"
#include "dc6/dc6.h"
#include "picture/picture_output.h"

namespace tilecast {
namespace {

// Decodes `block` of a file of termination bytes `termination` alone into
// `frame`, filled with transcol where the stream leaves it transparent.
void DecodeFrameInto(const RunSettings& state, const std::array<int, 4>& termination, const Dc6Block& block,
                     ImageBuffer& frame) {
  // A frame the picture format cannot hold is refused before memory is spent on it.
  CheckPictureSize(state, block.width, block.height);
  RefillImageBuffer(state, frame, block.width, block.height);
  DecodeBlockDC6(termination, state.console, block.data, block.length, block.width, block.height, frame, 0, 0);
}

// The size line gives the last frame's size, as it always has: where frames
// differ, a line before it says so and how large they get.
void NoticeFrameSizes(const RunSettings& state, const std::vector<Dc6BlockFacts>& sizes) {
  if (sizes.empty()) return;
  int widest = 0, tallest = 0;
  bool differ = false;
  for (const Dc6BlockFacts& block : sizes) {
    widest = std::max(widest, block.width);
    tallest = std::max(tallest, block.height);
    differ = differ || block.width != sizes.front().width || block.height != sizes.front().height;
  }
  if (differ)
    std::fprintf(state.console, "Frames differ in size, up to %i x %i; the size below is the last frame's\n", widest,
                 tallest);
}

// The option of the run under which no input gets a joined picture, or nullptr.
const char* OptionWithoutJoinedPicture(const RunSettings& state) {
  if (state.sheet) return "-sheet";
  if (state.gif) return "-gif";
  if (state.aseprite) return "-aseprite";
  return nullptr;
}

void PrintWidthIgnored(const RunSettings& state, const std::string& where, const std::string& because) {
  std::fprintf(state.console, "-width is ignored %s: it lays out the joined picture of a tiled DC6 file, and %s\n",
               where.c_str(), because.c_str());
}

}  // namespace

void NoticeWidthIgnoredForRun(const RunSettings& state) {
  const char* option = OptionWithoutJoinedPicture(state);
  if (state.tile_width != 0 && option != nullptr)
    PrintWidthIgnored(state, std::string("with ") + option, std::string(option) + " writes none");
}

void NoticeWidthIgnoredFor(const RunSettings& state, const std::string& name, const char* because) {
  // Said for the whole run already.
  if (state.tile_width != 0 && OptionWithoutJoinedPicture(state) == nullptr)
    PrintWidthIgnored(state, "for " + name, because);
}

void NoticeOtherDirectionsDC6(const RunSettings& state, int directions, int frames) {
  // Only the first direction's blocks are read on this path.
  if (directions > 1)
    std::fprintf(LossConsole(state),
                 "This file holds %s of %s; only the first direction is converted: -sheet reads them all\n",
                 Counted(static_cast<std::uint64_t>(directions), "direction").c_str(),
                 Counted(static_cast<std::uint64_t>(frames), "frame").c_str());
}

void WriteFramesDC6(const RunSettings& state, const std::string& input_name, const std::array<int, 4>& termination,
                    const std::vector<Dc6BlockFacts>& sizes, const SelectDc6Block& select) {
  NoticeWidthIgnoredFor(state, input_name, "this is a frame set, written one picture per frame");
  std::string base = input_name;
  StripExtension(base);
  const char* extension = PictureExtension(state);
  const int frames = static_cast<int>(sizes.size());
  // The last frame's name is the longest: test it before any frame is written.
  FormOutputName(state, "%s-%03i.%s", base.c_str(), frames - 1, extension);
  // Every frame counts against the limit before the first is written.
  std::uint64_t pixels = 0;
  for (const Dc6BlockFacts& block : sizes)
    // An empty frame is written as one pixel.
    pixels +=
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(block.width) * static_cast<std::uint64_t>(block.height));
  CheckOutputPixels(state, pixels);
  ImageBuffer frame;
  Dc6Block last;  // the size line gives its size
  for (int i = 0; i < frames; ++i) {
    last = select(static_cast<std::size_t>(i));
    DecodeFrameInto(state, termination, last, frame);
    if (frame.pixels.empty()) frame = OnePixelIfEmpty(state, std::move(frame), "Frame", i);
    const std::string output_name = FormOutputName(state, "%s-%03i.%s", base.c_str(), i, extension);
    WritePicture(state, output_name, static_cast<const ImageBuffer&>(frame));
    std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
  }
  NoticeFrameSizes(state, sizes);
  std::fprintf(state.console, "Image size %i x %i: Frames:%i\n", last.width, last.height, frames);
}

void CheckJoinedPictureDC6(const RunSettings& state, const std::string& input_name, const TileLayoutDC6& layout) {
  // NAME.pcx or NAME.png, when it is the sheet of an Aseprite export beside it, is not written over.
  std::string picture = input_name;
  StripExtension(picture);
  RefuseToReplaceExportSheet(picture + "." + PictureExtension(state));
  CheckPictureSize(state, layout.width, layout.height);
  CheckOutputPixels(state, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(layout.width) *
                                                          static_cast<std::uint64_t>(layout.height)));
}

void PrintJoinedPictureDC6(const RunSettings& state, const std::string& output_name, int width, int height) {
  std::fprintf(state.console, "Wrote %s...\nImage size: %i x %i\n", output_name.c_str(), width, height);
}

ImageBuffer DecodeFrameDC6(const RunSettings& state, const LoadedDc6& dc6, int index) {
  ImageBuffer frame;
  DecodeFrameInto(state, dc6.termination, ReadBlockDC6(dc6.blocks.at(static_cast<std::size_t>(index))), frame);
  return frame;
}

ImageBuffer JoinTilesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6) {
  const TileLayoutDC6 layout = LayOutTilesDC6(state, dc6);
  CheckJoinedPictureDC6(state, input_name, layout);
  ImageBuffer picture = NewImageBuffer(state, layout.width, layout.height);
  DrawTilesDC6(state, dc6, layout, picture);
  return picture;
}

void ExtractFramesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6) {
  WriteFramesDC6(state, input_name, dc6.termination, BlockSizesDC6(dc6),
                 [&](std::size_t index) { return ReadBlockDC6(dc6.blocks[index]); });
}

void AssembleTilesDC6(const RunSettings& state, const std::string& input_name, const LoadedDc6& dc6) {
  ImageBuffer picture = OnePixelIfEmpty(state, JoinTilesDC6(state, input_name, dc6), "The joined picture", -1);
  const int width = picture.width;
  const int height = picture.height;
  const std::string output_name = OutputNameFor(state, input_name, PictureExtension(state));
  WritePicture(state, output_name, std::move(picture));
  PrintJoinedPictureDC6(state, output_name, width, height);
}

void ConvertDc6ToPictures(const RunSettings& state, const std::string& input_name, ByteView file) {
  const LoadedDc6 dc6 = GetFileInfoDC6(file);
  NoticeOtherDirectionsDC6(state, DirectionsDC6(file), dc6.block_count);
  if (dc6.has_offsets)
    ExtractFramesDC6(state, input_name, dc6);
  else
    AssembleTilesDC6(state, input_name, dc6);
}

}  // namespace tilecast
