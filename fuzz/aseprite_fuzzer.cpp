// Any bytes as an Aseprite file: the walk over its frames and chunks, then
// every frame composited, within a pixel limit that keeps each canvas, cel
// and tileset small; and the whole conversion to DC6 into memory.
#include <cstddef>
#include <cstdint>

#include "aseprite/aseprite.h"
#include "common/fatal_error.h"
#include "common/output_folder.h"
#include "convert/aseprite_convert.h"
#include "fuzz_support.h"
#include "pcx/palette.h"

using namespace tilecast;

namespace {

// Large enough for the seeds' canvases, small enough that no input takes long.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;

void CompositeEveryFrame(ByteView file) {
  const aseprite::Limits limits{kMaxPixels};
  const aseprite::Sprite sprite = aseprite::ReadSprite(file, "fuzz", limits);
  aseprite::Canvas canvas;
  for (std::size_t f = 0; f < sprite.frames.size(); ++f) {
    aseprite::Composite(sprite, file, static_cast<int>(f), "fuzz", limits, canvas);
    // The box lies inside the canvas.
    if (!canvas.Empty() && (canvas.x0 < 0 || canvas.y0 < 0 || canvas.x1 > canvas.width || canvas.y1 > canvas.height))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  try {
    CompositeEveryFrame(file);
  } catch (const FatalErrorReport&) {
  }
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  state.max_pixels = kMaxPixels;
  // RGBA and grayscale files are matched to a palette, as with -pal.
  state.palette = DefaultPalette();
  state.palette_file = "fuzz.pal";
  state.split_tags = size % 2 == 1;
  MemoryFolder folder;
  state.output_folder = &folder;
  try {
    ConvertAsepriteToDc6(state, "fuzz.aseprite", ByteView(data, size));
  } catch (const FatalErrorReport&) {
  }
  return 0;
}
