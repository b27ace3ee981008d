#include "driver/input_picture.h"

#include <array>
#include <cstdlib>

#include "dc6/dc6.h"
#include "driver/services.h"
#include "pcx/pcx.h"
#include "png/png.h"

namespace tilecast {
namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint8_t kClear = 0;

// What a picture's size is tested against on its header, before any pixel is decoded.
using HeaderCheck = void (*)(const ConversionState& state, const PictureInfo& info);

// A picture that becomes one DC6 file: the run's pixel limit and the largest DC6 file.
void CheckInputSize(const ConversionState& state, const PictureInfo& info) {
  CheckOutputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
  CheckDc6Size(state, info.width, info.height);
}

// A sheet is cut into frames, whose own sizes are tested later: the run's pixel limit alone.
void CheckSheetSize(const ConversionState& state, const PictureInfo& info) {
  CheckOutputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
}

// What is done to a sheet's indices once decoded, before its transparent entries are stored.
using IndexFix = void (*)(const ConversionState& state, PictureInfo& info, ImageBuffer& picture);

InputPicture ReadPngInput(ConversionState& state, ByteView file, HeaderCheck check_size, IndexFix fix) {
  const std::unique_ptr<PictureSource> source = OpenPngSource(file);
  PictureInfo info = source->Info();
  check_size(state, info);
  if (info.kind == PictureInfo::Kind::kTruecolour)
    FatalError(ErrorDetail("a colour PNG (RGB, RGBA, grey with alpha or 16-bit) holds colours, not colour indices: "
                           "-pal would match its colours to that palette"),
               "Bad pcx file\n");
  InputPicture input{ReadWholePicture(*source), std::nullopt};
  if (fix != nullptr) fix(state, info, input.picture);
  input.transparent_index = StoreTransparentEntries(state, info, input.picture);
  return input;
}

InputPicture ReadPcxInput(ConversionState& state, ByteView file, HeaderCheck check_size, IndexFix fix) {
  PictureInfo info = ReadPictureInfoPCX(file);
  check_size(state, info);
  InputPicture input{DecodePCX(state, file), std::nullopt};
  if (fix != nullptr) fix(state, info, input.picture);
  return input;
}

// A PNG, recognised by its signature, or else a PCX file.
InputPicture ReadPictureFile(ConversionState& state, ByteView file, HeaderCheck check_size, IndexFix fix = nullptr) {
  return HasPngSignature(file) ? ReadPngInput(state, file, check_size, fix)
                               : ReadPcxInput(state, file, check_size, fix);
}

using EntryMap = std::array<std::uint8_t, 256>;

// Where each entry of `file_palette` lies in `active` when the two hold the
// same 256 colours in another order; nothing when they differ in any colour.
// Entries that keep their place are matched first; among equal colours
// elsewhere, the nearest free index (an editor that moves one entry shifts
// its neighbours by one).
std::optional<EntryMap> Reordering(const Palette& file_palette, const Palette& active) {
  const auto colour = [](const Palette& palette, int entry) {
    const std::size_t at = static_cast<std::size_t>(entry) * 3;
    return std::array<std::uint8_t, 3>{palette[at], palette[at + 1], palette[at + 2]};
  };
  EntryMap map{};
  std::array<bool, 256> placed{};
  std::array<bool, 256> taken{};
  for (int e = 0; e < 256; ++e)
    if (colour(file_palette, e) == colour(active, e)) {
      map[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(e);
      placed[static_cast<std::size_t>(e)] = taken[static_cast<std::size_t>(e)] = true;
    }
  for (int e = 0; e < 256; ++e) {
    if (placed[static_cast<std::size_t>(e)]) continue;
    int best = -1;
    for (int a = 0; a < 256; ++a)
      if (!taken[static_cast<std::size_t>(a)] && colour(active, a) == colour(file_palette, e) &&
          (best < 0 || std::abs(a - e) < std::abs(best - e)))
        best = a;
    if (best < 0) return std::nullopt;  // a colour the active palette lacks, or holds fewer times
    map[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(best);
    taken[static_cast<std::size_t>(best)] = true;
  }
  return map;
}

// An editor may save the sheet's palette in its own order (GIMP moves a
// transparent entry to index 0 and shifts the ones before it): when the
// sheet's palette is the active one reordered, its pixels and entries go back
// to the active palette's order. Any other palette leaves the indices as they
// stand, as for every picture.
void RestoreActiveOrder(const ConversionState& state, PictureInfo& info, ImageBuffer& picture) {
  if (!info.has_palette || info.palette == state.palette) return;
  const std::optional<EntryMap> map = Reordering(info.palette, state.palette);
  if (!map) return;
  for (std::uint8_t& pixel : picture.pixels) pixel = (*map)[pixel];
  std::array<std::uint8_t, 256> alpha{};
  for (std::size_t e = 0; e < alpha.size(); ++e) alpha[(*map)[e]] = info.alpha[e];
  info.alpha = alpha;
  info.palette = state.palette;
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

InputPicture ReadInputPicture(ConversionState& state) {
  InputPicture input = ReadPictureFile(state, state.input_data, CheckInputSize);
  state.image_width = input.picture.width;
  state.image_height = input.picture.height;
  return input;
}

ImageBuffer ReadSheetPicture(ConversionState& state, ByteView file, int transparent_index) {
  // The sheet's transparent entries take the manifest's index, whatever -transcol says.
  const InputTransparency sheet_transparency(state, transparent_index);
  return ReadPictureFile(state, file, CheckSheetSize, RestoreActiveOrder).picture;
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
