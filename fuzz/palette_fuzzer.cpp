// Any bytes as a -pal file through DecodePaletteFile; and, read as a palette
// followed by colours, the hashed colour lookup against the plain search.
// A difference aborts: this target finds wrong results, not only crashes.
#include <cstddef>
#include <cstdint>

#include "common/fatal_error.h"
#include "palette/colour_match.h"
#include "palette/palette_file.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    DecodePaletteFile(ByteView(data, size));
  } catch (const FatalErrorReport&) {
  }
  if (size >= kPaletteSize) {
    Palette palette;
    std::copy(data, data + kPaletteSize, palette.begin());
    const PaletteLookup lookup(palette);
    for (std::size_t at = kPaletteSize; at + 3 <= size; at += 3) {
      const std::uint32_t colour = PackColour(data + at);
      if (lookup.Find(colour) != FirstIndexOf(palette, colour)) __builtin_trap();
    }
  }
  return 0;
}
