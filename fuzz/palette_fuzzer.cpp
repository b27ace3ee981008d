// Any bytes as a -pal file through DecodePaletteFile, whole and as far as
// PaletteBytesNeeded reads it; and, read as a palette
// followed by colours, the hashed colour lookup against the plain search.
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
std::string Verdict(ByteView file, std::uint64_t file_size) {
  try {
    const Palette palette = DecodePaletteFile(file, file_size);
    return std::string(palette.begin(), palette.end());
  } catch (const FatalErrorReport& error) {
    return std::string("refused: ") + error.what() + error.detail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  const std::string whole = Verdict(file, size);
  // Reading only the bytes the kind needs, with a head as small as it may be,
  // must reach the same palette or the same refusal.
  MemoryByteSource source(file);
  std::string partial;
  try {
    const Bytes needed = PaletteBytesNeeded(source, 0);
    partial = Verdict(needed, size);
  } catch (const FatalErrorReport& error) {
    partial = std::string("refused: ") + error.what() + error.detail();
  }
  if (partial != whole) __builtin_trap();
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
