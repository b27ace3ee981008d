/*
 * Checks the built-in palette and the exchange of blue and red. DefaultPalette() gives red first;
 * SwapPalette turns that into the stored order, in which the first test has its fixed values. The
 * second test compares both orders entry by entry.
 */
#include "pcx/palette.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>


namespace tilecast {
namespace {

TEST(DefaultPalette, KeepsItsFixedEntriesAndProperties) {
  // The table as stored: blue, green, red.
  const Palette table = SwapPalette(DefaultPalette());
  const std::uint8_t fixed[8][3] = {{0, 0, 0},    {0, 0, 36}, {8, 24, 28},  {16, 36, 44},
                                    {24, 52, 60}, {0, 0, 92}, {32, 64, 72}, {40, 72, 84}};
  for (int e = 0; e < 8; ++e)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(table[3 * e + c], fixed[e][c]) << "entry " << e;
  EXPECT_EQ(table[765], 255);
  EXPECT_EQ(table[766], 255);
  EXPECT_EQ(table[767], 255);

  std::set<std::tuple<int, int, int>> seen;
  for (int e = 0; e < 256; ++e) {
    seen.emplace(table[3 * e], table[3 * e + 1], table[3 * e + 2]);
    // Entry 255 is white, and 255 is not a multiple of 4, so it counts towards seen but skips the
    // checks below.
    if (e == 255) break;
    for (int c = 0; c < 3; ++c) {
      const int value = table[3 * e + c];
      EXPECT_EQ(value % 4, 0) << "entry " << e;
      EXPECT_LE(value, 252) << "entry " << e;
    }
  }
  EXPECT_EQ(seen.size(), 256u) << "entries repeat";
}

TEST(SwapPalette, ExchangesBlueAndRedOfEveryEntry) {
  const Palette& active = DefaultPalette();
  // Literal values settle which order is the active one; the loop below would pass with either.
  EXPECT_EQ(std::vector<int>(active.begin(), active.begin() + 9), (std::vector<int>{0, 0, 0, 36, 0, 0, 28, 24, 8}));
  const Palette stored = SwapPalette(active);
  for (int e = 0; e < 256; ++e) {
    EXPECT_EQ(stored[3 * e], active[3 * e + 2]);
    EXPECT_EQ(stored[3 * e + 1], active[3 * e + 1]);
    EXPECT_EQ(stored[3 * e + 2], active[3 * e]);
  }
}

}  // namespace
}  // namespace tilecast
