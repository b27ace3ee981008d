/*
 * Answers questions of transparency from alpha values, taken indices and equal palette colours,
 * keeping no state between calls. The -transcol test builds on PictureMarksOpacity, so an indexed
 * picture whose entries are all opaque never passes it.
 */
#include "palette/transparency_rules.h"

#include <algorithm>

namespace tilecast {

bool PictureMarksOpacity(const PictureInfo& info) {
  if (info.kind == PictureInfo::Kind::kTruecolour) return info.has_alpha;
  // One entry below 255 is enough, whether or not a pixel uses it.
  return std::any_of(info.alpha.begin(), info.alpha.end(), [](std::uint8_t a) { return a != 255; });
}

int FreeIndex(const PictureInfo& from, const std::array<bool, kPaletteEntries>& taken) {
  for (std::size_t at = 0; at < kPaletteEntries; ++at)
    if (from.alpha[at] == 0 && !taken[at]) return static_cast<int>(at);
  for (std::size_t at = 0; at < kPaletteEntries; ++at)
    if (!taken[at]) return static_cast<int>(at);
  return 0;  // not reached: a transparent entry leaves an index free
}

bool TranscolIndexShowsInPicture(const RunSettings& state, const PictureInfo& info) {
  const std::optional<int> transcol = TranscolIndex(state);
  // The test of `transcol` must stay ahead of the line that dereferences it.
  return info.kind == PictureInfo::Kind::kIndexed && transcol && PictureMarksOpacity(info) &&
         OpacityOf(info.alpha[static_cast<std::size_t>(*transcol)], state.remap) == Opacity::kOpaque;
}

IndexChoice ChooseAmongEqual(const Palette& palette, const EqualColours& equal, int first, int written,
                             int transparent, bool opaque) {
  const std::uint32_t colour = ColourOf(palette, first);
  // -1 equals no index, so nothing is then left out below.
  const int not_this = opaque ? transparent : -1;
  if (written >= 0 && written != not_this && ColourOf(palette, written) == colour) return {written, false};
  int chosen = -1, choices = 0;
  // The walk goes on past the first hit to count the rest: a colour at 0, 5 and 9 with 0
  // transparent and an opaque pixel gives 5, guessed; at 0 and 5 alone, 5, not guessed.
  for (int i = first; i >= 0; i = equal.Next(i))
    if (i != not_this) {
      if (chosen < 0) chosen = i;
      ++choices;
    }
  // Without transparency in the picture, the transparent index's colour is how it shows transparent pixels.
  if (not_this < 0 && transparent >= 0 && ColourOf(palette, transparent) == colour) return {transparent, choices > 1};
  return {chosen, choices > 1};
}

}  // namespace tilecast
