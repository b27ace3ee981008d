#include "pcx/palette.h"

#include <algorithm>
#include <utility>


namespace tilecast {
namespace {

constexpr int kEntries = 256;

// The first eight entries are fixed, as is the white of entry 255.
constexpr std::uint8_t kFixedEntries[8][3] = {
    {0, 0, 0}, {0, 0, 36}, {8, 24, 28}, {16, 36, 44}, {24, 52, 60}, {0, 0, 92}, {32, 64, 72}, {40, 72, 84},
};

// Entries 8 to 222: a 6 x 6 x 6 colour cube (its black left out, entry 0 is
// black already). Entries 223 to 254: 32 greys between the cube's levels.
// Every value is a 6-bit intensity times 4, so nothing but entry 255 reaches 255.
constexpr std::uint8_t kCubeLevels[6] = {0, 52, 100, 152, 200, 252};
constexpr int kGreyCount = 32;

constexpr bool IsCubeLevel(int value) {
  for (std::uint8_t level : kCubeLevels)
    if (level == value) return true;
  return false;
}

constexpr Palette BuildDefaultPalette() {
  Palette table{};
  int entry = 0;
  auto set = [&table, &entry](int blue, int green, int red) {
    table[3 * entry] = static_cast<std::uint8_t>(blue);
    table[3 * entry + 1] = static_cast<std::uint8_t>(green);
    table[3 * entry + 2] = static_cast<std::uint8_t>(red);
    ++entry;
  };
  for (const auto& fixed : kFixedEntries) set(fixed[0], fixed[1], fixed[2]);
  for (int red = 0; red < 6; ++red)
    for (int green = 0; green < 6; ++green)
      for (int blue = 0; blue < 6; ++blue)
        if (red + green + blue != 0) set(kCubeLevels[blue], kCubeLevels[green], kCubeLevels[red]);
  // Greys spread over 4..248, skipping the cube's own greys.
  for (int step = 1, made = 0; made < kGreyCount; ++step) {
    const int grey = 4 * ((step * 63) / (kGreyCount + 6));
    if (grey == 0 || IsCubeLevel(grey)) continue;
    bool seen = false;
    for (int e = kEntries - 1 - kGreyCount; e < entry; ++e) seen = seen || table[3 * e] == grey;
    if (seen) continue;
    set(grey, grey, grey);
    ++made;
  }
  set(255, 255, 255);
  return table;
}

constexpr Palette kDefaultPalette = SwapPalette(BuildDefaultPalette());

}  // namespace

const Palette& DefaultPalette() { return kDefaultPalette; }

}  // namespace tilecast
