// Any bytes as a -pal file through DecodePaletteFile, whole and as far as
// PaletteBytesNeeded reads it, under each name that gives a kind; and, read
// as a palette followed by colours, the hashed colour lookup and the nearest
// colour search against the plain ones.
// A difference aborts: this target finds wrong results, not only crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fatal_error.h"
#include "palette/colour_match.h"
#include "palette/palette_file.h"

using namespace tilecast;

namespace {

// The palette of the whole file, or the report that refused it.
std::string Verdict(ByteView file, std::uint64_t file_size, PaletteFileKind named) {
  try {
    const Palette palette = DecodePaletteFile(file, file_size, named);
    return std::string(palette.begin(), palette.end());
  } catch (const FatalErrorReport& error) {
    return std::string("refused: ") + error.what() + error.detail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  for (const PaletteFileKind named : {PaletteFileKind::kUnknown, PaletteFileKind::kAct, PaletteFileKind::kPaintNet,
                                      PaletteFileKind::kHex}) {
    const std::string whole = Verdict(file, size, named);
    // Reading only the bytes the kind needs, with a head as small as it may be,
    // must reach the same palette or the same refusal.
    MemoryByteSource source(file);
    std::string partial;
    try {
      const Bytes needed = PaletteBytesNeeded(source, 0, named);
      partial = Verdict(needed, size, named);
    } catch (const FatalErrorReport& error) {
      partial = std::string("refused: ") + error.what() + error.detail();
    }
    if (partial != whole) __builtin_trap();
  }
  if (size >= kPaletteSize + 1) {
    Palette palette;
    std::copy(data, data + kPaletteSize, palette.begin());
    const PaletteLookup lookup(palette);
    // The byte after the palette names the index never to take.
    const int excluded = data[kPaletteSize];
    // A cache sized by the colours to find: small ones share slots, as in a small picture.
    NearestColour nearest(palette, excluded, (size - kPaletteSize) / 3);
    for (std::size_t at = kPaletteSize + 1; at + 3 <= size; at += 3) {
      const std::uint32_t colour = PackColour(data + at);
      if (lookup.Find(colour) != FirstIndexOf(palette, colour)) __builtin_trap();
      const NearestIndex fast = nearest.Find(colour), plain = NearestByScan(palette, colour, excluded);
      if (fast.index != plain.index || fast.squared_distance != plain.squared_distance) __builtin_trap();
    }
  }
  return 0;
}
