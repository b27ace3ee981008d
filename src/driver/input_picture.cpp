#include "driver/input_picture.h"

#include <array>

#include "dc6/dc6.h"
#include "driver/services.h"
#include "pcx/pcx.h"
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

ImageBuffer ReadPngInput(ConversionState& state) {
  const std::unique_ptr<PictureSource> source = OpenPngSource(state.input_data);
  const PictureInfo& info = source->Info();
  CheckInputSize(state, info);
  if (info.kind == PictureInfo::Kind::kTruecolour)
    FatalError(ErrorDetail("a colour PNG (RGB, RGBA, grey with alpha or 16-bit) holds colours, not colour indices: "
                           "-pal would match its colours to that palette"),
               "Bad pcx file\n");
  ImageBuffer picture = ReadWholePicture(*source);
  StoreTransparentEntries(state, info, picture);
  return picture;
}

ImageBuffer ReadPcxInput(ConversionState& state) {
  CheckInputSize(state, ReadPictureInfoPCX(state.input_data));
  return DecodePCX(state, state.input_data);
}

}  // namespace

ImageBuffer ReadWholePicture(PictureSource& source) {
  const PictureInfo& info = source.Info();
  ImageBuffer picture = NewUnfilledImageBuffer(info.width, info.height);
  source.ReadRows(picture.pixels, info.height);
  return picture;
}

void StoreTransparentEntries(ConversionState& state, const PictureInfo& info, ImageBuffer& picture) {
  int first_clear = -1;
  bool any_partial = false;
  for (int entry = 0; entry < 256; ++entry) {
    const std::uint8_t alpha = info.alpha[static_cast<std::size_t>(entry)];
    if (alpha == kClear && first_clear < 0) first_clear = entry;
    any_partial = any_partial || (alpha != kClear && alpha != kOpaque);
  }
  if (first_clear < 0 && !any_partial) return;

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
  if (first_clear < 0) return;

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
  state.transparency = true;
  state.transcol = target;
}

ImageBuffer ReadInputPicture(ConversionState& state) {
  ImageBuffer picture = HasPngSignature(state.input_data) ? ReadPngInput(state) : ReadPcxInput(state);
  // Whether transparent runs keep the file small enough shows only in the pixels.
  CheckDc6Size(state, picture);
  state.image_width = picture.width;
  state.image_height = picture.height;
  return picture;
}

}  // namespace tilecast
