// Which pixels are transparent, which index they take, and which index an
// opaque pixel may never take.
#pragma once

#include <array>
#include <cstdint>

#include "common/picture_source.h"
#include "common/state.h"
#include "palette/colour_index.h"

namespace tilecast {

// Whether the picture's own transparency tells opaque pixels from
// transparent ones (an alpha channel, a colour key, a tRNS entry that is not
// opaque). Where it does not, the transparent index's colour is how the
// picture shows a transparent pixel.
bool PictureMarksOpacity(const PictureInfo& info);

// What a pixel's alpha makes it. Without -remap only 0 and 255 are either;
// -remap takes alpha below 128 as transparent and the rest as opaque.
enum class Opacity { kOpaque, kClear, kPartly };
inline Opacity OpacityOf(std::uint8_t alpha, ColourRemap remap) {
  if (alpha == 255) return Opacity::kOpaque;
  if (alpha == 0) return Opacity::kClear;
  if (remap == ColourRemap::kRefuse) return Opacity::kPartly;
  return alpha < 128 ? Opacity::kClear : Opacity::kOpaque;
}

// Without -transcol, transparent pixels need an index that no visible pixel
// takes (`taken`): the file's own first transparent entry when it is free,
// else the first free index.
int FreeIndex(const PictureInfo& from, const std::array<bool, kPaletteEntries>& taken);

// Whether -transcol names an index that an indexed picture, which marks its
// transparent entries, leaves opaque: its pixels are to keep showing.
bool TranscolIndexShowsInPicture(const RunSettings& state, const PictureInfo& info);

// The index for a pixel whose colour the palette holds at several indices,
// from `first`, the lowest of them, on: its index as written (`written`, -1
// when unknown) when that holds the colour; otherwise the lowest. Never
// `transparent` (-1 for none) when `opaque` says the picture marks the pixel
// opaque; where it does not, the transparent index stands for the colour.
// -1 when only the transparent index holds it. `guessed` says whether there
// was more than one to choose from and nothing to go by.
struct IndexChoice {
  int index = -1;
  bool guessed = false;
};
IndexChoice ChooseAmongEqual(const Palette& palette, const EqualColours& equal, int first, int written,
                             int transparent, bool opaque);

}  // namespace tilecast
