#include "driver/input_picture.h"

#include <array>

#include "dc6/dc6.h"
#include "driver/services.h"
#include "palette/colour_match.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"
#include "png/png.h"

namespace tilecast {
namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint8_t kClear = 0;

// Sizes are tested on the header, before any pixel is decoded.
void CheckInputSize(const ConversionState& state, const PictureInfo& info) {
  CheckOutputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
  CheckDc6Size(state, info.width, info.height);
}

// The first line of refusals stays that of PCX files, which scripts look for.
constexpr RefusalWords kPngRefusals = {"Bad pcx file\n", "a colour PNG (RGB, RGBA, grey with alpha or 16-bit)"};

// The source's picture in indices of the active palette: matched by colour
// where -pal asks for it, else as the file has it. Either way the picture's
// transparent entries become one transparent index.
InputPicture ReadMatchedPicture(ConversionState& state, PictureSource& source, const RefusalWords& words,
                                bool check_size) {
  if (check_size) CheckInputSize(state, source.Info());
  const std::unique_ptr<PictureSource> matched = MatchToActivePalette(state, source, words);
  PictureSource& indexed = matched ? *matched : source;
  InputPicture input{ReadWholePicture(indexed), std::nullopt};
  input.transparent_index = StoreTransparentEntries(state, indexed.Info(), input.picture);
  return input;
}

}  // namespace

ImageBuffer ReadWholePicture(PictureSource& source) {
  const PictureInfo& info = source.Info();
  ImageBuffer picture = NewUnfilledImageBuffer(info.width, info.height);
  source.ReadRows(picture.pixels, info.height);
  return picture;
}

std::optional<int> StoreTransparentEntries(const ConversionState& state, const PictureInfo& info,
                                           ImageBuffer& picture) {
  int first_clear = -1;
  bool any_partial = false;
  for (int entry = 0; entry < 256; ++entry) {
    const std::uint8_t alpha = info.alpha[static_cast<std::size_t>(entry)];
    if (alpha == kClear && first_clear < 0) first_clear = entry;
    any_partial = any_partial || (alpha != kClear && alpha != kOpaque);
  }
  if (first_clear < 0 && !any_partial) return std::nullopt;

  if (any_partial) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* row = picture.Row(y);
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t alpha = info.alpha[row[x]];
        if (alpha != kClear && alpha != kOpaque)
          FatalError(ErrorDetail("pixel " + std::to_string(x) + ", " + std::to_string(y) + " has palette entry " +
                                 std::to_string(row[x]) + ", which is partly transparent (alpha " +
                                 std::to_string(alpha) +
                                 "): only fully transparent and opaque entries can be stored"),
                     "Bad pcx file\n");
      }
    }
  }
  if (first_clear < 0) return std::nullopt;

  // A transcol outside 0..255 names no index; the file's own entry serves then.
  const bool transcol_names_index = state.transparency && state.transcol >= 0 && state.transcol <= 255;
  const int target = transcol_names_index ? state.transcol : first_clear;
  std::array<std::uint8_t, 256> remap{};
  bool moves = false;
  for (int entry = 0; entry < 256; ++entry) {
    const bool clear = info.alpha[static_cast<std::size_t>(entry)] == kClear;
    remap[static_cast<std::size_t>(entry)] = static_cast<std::uint8_t>(clear ? target : entry);
    moves = moves || (clear && entry != target);
  }
  if (moves)
    for (std::uint8_t& pixel : picture.pixels) pixel = remap[pixel];
  return target;
}

InputPicture ReadPictureFile(ConversionState& state, ByteView file, bool check_size) {
  if (HasPngSignature(file)) {
    const std::unique_ptr<PictureSource> source = OpenPngSource(file);
    return ReadMatchedPicture(state, *source, kPngRefusals, check_size);
  }
  PcxSource source(file);
  return ReadMatchedPicture(state, source, kPcxRefusals, check_size);
}

InputPicture ReadInputPicture(ConversionState& state) {
  InputPicture input = ReadPictureFile(state, state.input_data, true);
  state.image_width = input.picture.width;
  state.image_height = input.picture.height;
  return input;
}

InputTransparency::InputTransparency(ConversionState& state, std::optional<int> index)
    : state_(state), transcol_(state.transcol), transparency_(state.transparency) {
  if (!index) return;
  state.transcol = *index;
  state.transparency = true;
}

InputTransparency::~InputTransparency() {
  state_.transcol = transcol_;
  state_.transparency = transparency_;
}

}  // namespace tilecast
