// Animated previews: each direction of a sprite sheet as a looping GIF, every
// frame its cell of the sheet, so that all frames keep the one origin.
#include <memory>
#include <vector>

#include "common/fatal_error.h"
#include "common/file_names.h"
#include "common/file_output.h"
#include "convert/sprite_convert.h"
#include "gif/gif.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

std::string GifName(const std::string& base, int directions, int direction) {
  return directions == 1 ? base + ".gif" : base + "-d" + std::to_string(direction) + ".gif";
}

// GIF sizes are 16-bit fields.
void CheckSpriteGifs(const SpriteSheet& sheet) {
  const SheetCells& cells = sheet.manifest.cells;
  if (cells.width > kMaxGifSide || cells.height > kMaxGifSide)
    FatalError("Frames too large for gif: %lld x %lld\n", static_cast<long long>(cells.width),
               static_cast<long long>(cells.height));
}

}  // namespace


void WriteSpriteGifs(const RunSettings& state, const SpriteSheet& sheet, const std::string& base) {
  CheckSpriteGifs(sheet);
  const SpriteHeader& header = sheet.manifest.header;
  const int directions = header.DirectionCount();
  // The last name is the longest: it is tested before any file is written.
  FormOutputName(state, "%s", GifName(base, directions, directions - 1).c_str());

  GifAnimation animation;
  animation.width = static_cast<int>(sheet.manifest.cells.width);
  animation.height = static_cast<int>(sheet.manifest.cells.height);
  animation.colours = state.palette;
  animation.transparent_index = sheet.manifest.transcol;
  animation.delay_ms = state.delay_ms;
  for (int direction = 0; direction < directions; ++direction) {
    // Each frame is read where it lies on the sheet: the sheet is the one picture held.
    std::vector<GifFrameView> frames;
    for (int frame = 0; frame < header.frames; ++frame)
      frames.push_back({SheetCellPixels(sheet, direction, frame), static_cast<std::size_t>(sheet.picture.width)});
    const std::string output_name = FormOutputName(state, "%s", GifName(base, directions, direction).c_str());
    const std::unique_ptr<OutputFile> file = CreateOutputFile(state.output_folder, output_name, 0);
    EncodeGif(animation, frames, *file);
    file->Commit();
    std::fprintf(state.console, "Wrote %s....\n", output_name.c_str());
  }
  std::fprintf(state.console, "Animation size %i x %i: Directions:%i Frames:%i Delay:%lldms Transcol:%i\n",
               animation.width, animation.height, directions, header.frames,
               static_cast<long long>(GifDelayHundredths(state.delay_ms)) * 10, animation.transparent_index);
}

}  // namespace tilecast
