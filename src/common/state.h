// The shared records of a conversion run: pictures, palettes and the run's
// settings, which every stage reads and none fills.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tilecast {

class OutputFolder;

// 256 entries of three bytes, red-green-blue.
inline constexpr std::size_t kPaletteSize = 768;
using Palette = std::array<std::uint8_t, kPaletteSize>;

// Exchanges the first and third byte of every entry: a table stored
// blue-green-red (the raw -pal file, the built-in table) becomes red-green-blue.
constexpr Palette SwapPalette(Palette colours) {
  for (std::size_t entry = 0; entry < kPaletteSize; entry += 3) {
    const std::uint8_t first = colours[entry];
    colours[entry] = colours[entry + 2];
    colours[entry + 2] = first;
  }
  return colours;
}

// A picture of 8-bit colour indices, top row first, row stride equal to its width.
struct ImageBuffer {
  int width = 0;
  int height = 0;
  Bytes pixels;  // exactly width * height bytes

  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
  const std::uint8_t* Row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

// The most blocks a DC6 file may hold.
inline constexpr int kMaxBlocks = 1024;

// The widest and tallest picture every editor opens: GIMP and ImageMagick
// refuse larger ones by default. 16384 x 16384 is 2^28 pixels.
inline constexpr int kEditorSideLimit = 16384;

// The most pixels one input's conversion writes, and the most any picture it
// reads may hold, unless -maxpixels says otherwise: a picture of the editors'
// largest size, far beyond any sprite or panel, so that a small file cannot
// make the run write gigabytes or hold them in memory.
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{kEditorSideLimit} * kEditorSideLimit;

// The longest output name, its terminating zero included.
inline constexpr std::size_t kOutputNameCapacity = 2048;

// -remap: what becomes of colours the active palette does not hold.
enum class ColourRemap {
  kRefuse,   // without -remap: the picture is refused
  kNearest,  // -remap nearest: each takes the nearest palette colour
  kDither,   // -remap dither: the same, with the error diffused to its neighbours
};

// The run's settings: set from the command line before the first input and
// kept, unchanged, for every input; read through a const reference, made only
// in driver/. What one input learns (its DC6 facts, sizes, output names) is
// returned by the call that learns it. Where an input's own file decides what
// is in force for it (a picture's transparent entry, a manifest's palette),
// the converter hands down its own copy with that in force
// (WithTransparentIndex): the run's settings stay as they are, for the next
// input and for those converted beside it.
struct RunSettings {
  int transcol = 0;
  bool transparency = false;
  bool sheet = false;  // -sheet: a DC6 input goes to a sprite sheet and a manifest
  bool plain = false;  // -plain: a sheet named by a manifest beside it is converted as a plain picture
  Palette palette{};                             // the active palette
  std::string palette_file;                      // -pal; empty for the built-in palette
  ColourRemap remap = ColourRemap::kRefuse;      // -remap
  std::string picture_format = "pcx";            // the format DC6 conversions write (-png: "png"); see PictureFormats
  bool quiet = false;                            // -q: errors only
  bool verbose = false;                          // -v: each input's conversion path and why
  std::uint64_t max_pixels = kDefaultMaxPixels;  // pixels one input may write in all; 0 for no limit
  bool gif = false;                              // -gif: a DC6 input goes to one animated GIF per direction
  std::int64_t delay_ms = 100;                   // -delay: between the frames of an animated GIF
  int tile_width = 0;                            // -width: rows of tiles this many pixels wide; 0 as they fall
  bool has_anchor = false;                       // -anchor: the origin of an Aseprite export's canvas
  int anchor_x = 0;
  int anchor_y = 0;
  bool aseprite = false;    // -aseprite: a DC6 input goes to NAME.aseprite
  std::string tag_name;     // -tag: an Aseprite input's one tag to convert, as one direction
  bool split_tags = false;  // -split-tags: each tag of an Aseprite input to NAME-TAG.dc6
  int jobs = 0;  // -j: inputs converted at once; 0 for the machine's processors when there are several
  std::string output_dir;  // -o: the folder every output file goes into; empty for beside its input

  int arg_count = 0;
  std::vector<std::string> arg_list;

  // Where progress lines and notices go (nowhere under -q); tests and fuzzers point it elsewhere.
  std::FILE* console = stdout;
  // Where output files go: the file system when unset; tests and fuzzers collect them in memory.
  OutputFolder* output_folder = nullptr;
  // Where error reports go: standard output, which callers read.
  std::FILE* error_console = stdout;
  // Where notices of pixels that will not come back as they were go, when not
  // to `console`: under -q, -q silences progress, not losses.
  std::FILE* loss_console = nullptr;
};

// The settings as driver/ makes them, from the command line.
using ConversionState = RunSettings;

// The console for notices of pixels that will not come back as they were.
inline std::FILE* LossConsole(const RunSettings& state) {
  return state.loss_console != nullptr ? state.loss_console : state.console;
}

// The index -transcol names as transparent, for the DC6 encoder's transparent
// runs and for the transparent pixels of a picture read: transcol when
// -transcol is given and lies in 0..255; none otherwise (a value outside
// 0..255 matches no pixel).
inline std::optional<int> TranscolIndex(bool transparency, int transcol) {
  if (transparency && transcol >= 0 && transcol <= 255) return transcol;
  return std::nullopt;
}
inline std::optional<int> TranscolIndex(const RunSettings& state) {
  return TranscolIndex(state.transparency, state.transcol);
}

// The index that pixels the DC6 streams leave transparent are filled with: the
// low 8 bits of transcol (300 gives 44, -1 gives 255).
inline std::uint8_t FillIndex(const RunSettings& state) { return static_cast<std::uint8_t>(state.transcol & 0xFF); }

// The settings in force for an input whose own file names `index` (when it
// names one) as its transparent index: transcol `index`, transparency on; the
// other settings as the run's.
inline RunSettings WithTransparentIndex(RunSettings settings, std::optional<int> index) {
  if (!index) return settings;
  settings.transcol = *index;
  settings.transparency = true;
  return settings;
}

}  // namespace tilecast
