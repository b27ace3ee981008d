// Finding a colour's index alone: OKLab itself, the fast nearest search
// against the plain scan, and the choice among indices of one colour.
#include "palette/colour_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixtures/pictures.h"
#include "palette/matching_support.h"
#include "palette/transparency_rules.h"

namespace tilecast {
namespace {

TEST(Oklab, KnownColours) {
  // Published OKLab values of sRGB colours, to four places.
  struct Case {
    std::uint32_t colour;
    double l, a, b;
  };
  const Case cases[] = {
      {0xFFFFFF, 1.0, 0.0, 0.0},
      {0x000000, 0.0, 0.0, 0.0},
      {0x0000FF, 0.6280, 0.2249, 0.1258},   // red
      {0x00FF00, 0.8664, -0.2339, 0.1795},  // green
      {0xFF0000, 0.4520, -0.0325, -0.3115}, // blue
  };
  for (const Case& c : cases) {
    const Oklab lab = OklabOf(c.colour);
    EXPECT_NEAR(lab.l / kOklabScale, c.l, 2e-4) << std::hex << c.colour;
    EXPECT_NEAR(lab.a / kOklabScale, c.a, 2e-4) << std::hex << c.colour;
    EXPECT_NEAR(lab.b / kOklabScale, c.b, 2e-4) << std::hex << c.colour;
  }
  EXPECT_NEAR(OklabDistance(SquaredDistance(OklabOf(0xFFFFFF), OklabOf(0))), 1.0, 1e-4);
}

// Palettes that make the search's shortcuts matter: ties, duplicates,
// entries of one lightness, the transparent index among them.
Palette TestPalette(int kind, std::mt19937& random) {
  Palette palette{};
  for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>(random());
  switch (kind) {
    case 0:  // random colours
      break;
    case 1:  // few distinct values: many duplicates and exact ties
      for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>(random() % 3 * 127);
      break;
    case 2:  // greys only: every colour on the lightness axis, each twice
      for (int i = 0; i < 256; ++i) SetColour(palette, i, 0x010101u * static_cast<std::uint32_t>(i / 2 * 2));
      break;
    case 3:  // a small palette: the rest black, the colour of index 0
      std::fill(palette.begin() + 3 * 16, palette.end(), 0);
      break;
  }
  return palette;
}

TEST(NearestColour, AgreesWithThePlainScan) {
  std::mt19937 random(11);
  for (int kind = 0; kind < 4; ++kind)
    for (const int excluded : {-1, 0, 255, 7}) {
      const Palette palette = TestPalette(kind, random);
      // The smallest cache too, where many colours share each slot.
      NearestColour nearest(palette, excluded, excluded == 7 ? 1 : NearestColour::kLargestCache);
      std::vector<std::uint32_t> colours;
      for (int i = 0; i < 3000; ++i) colours.push_back(random() & 0xFFFFFF);
      for (int i = 0; i < 256; ++i) colours.push_back(ColourOf(palette, i));       // on an entry
      for (int i = 0; i < 256; ++i) colours.push_back(ColourOf(palette, i) ^ 1);   // next to one
      // Twice: the second time from the cache, which two colours may share a slot of.
      for (int round = 0; round < 2; ++round)
        for (const std::uint32_t colour : colours) {
          const NearestIndex fast = nearest.Find(colour);
          const NearestIndex plain = NearestByScan(palette, colour, excluded);
          ASSERT_EQ(plain.index, BruteForceNearest(palette, colour, excluded));
          ASSERT_EQ(fast.index, plain.index) << "kind " << kind << ", excluded " << excluded << ", colour " << std::hex
                                             << colour;
          ASSERT_EQ(fast.squared_distance, plain.squared_distance);
          ASSERT_NE(fast.index, excluded);
        }
    }
}

TEST(NearestColour, TiesGoToTheLowestIndexAndTheExcludedIndexIsNeverTaken) {
  Palette palette{};
  SetColour(palette, 3, 0x808080);
  SetColour(palette, 9, 0x808080);
  SetColour(palette, 200, 0x7F7F7F);
  for (int i = 10; i < 200; ++i) SetColour(palette, i, 0x00FFFF);  // far from grey
  std::fill(palette.begin() + 3 * 201, palette.end(), 0xFF);
  for (int i = 0; i < 3; ++i) SetColour(palette, i, 0xFF00FF);
  for (int i = 4; i < 9; ++i) SetColour(palette, i, 0xFF00FF);
  EXPECT_EQ(NearestByScan(palette, 0x818181, -1).index, 3);
  EXPECT_EQ(NearestColour(palette, -1).Find(0x818181).index, 3);
  EXPECT_EQ(NearestColour(palette, 3).Find(0x818181).index, 9);
  EXPECT_EQ(NearestColour(palette, 3).Find(0x808080).index, 9);  // its own colour, elsewhere
}

TEST(ChooseAmongEqual, TheWrittenIndexThenTheLowestNeverTheTransparentOneForAnOpaquePixel) {
  Palette palette = fixtures::DistinctColours();
  const std::uint32_t shared = ColourOf(palette, 4);
  SetColour(palette, 9, shared);
  SetColour(palette, 20, shared);
  SetColour(palette, 30, 0x010203);  // another colour, for a written index that does not hold this one
  const EqualColours equal(palette);
  EXPECT_TRUE(equal.Shared(9));
  EXPECT_FALSE(equal.Shared(5));
  EXPECT_EQ(equal.Next(4), 9);
  EXPECT_EQ(equal.Next(9), 20);
  EXPECT_EQ(equal.Next(20), -1);
  struct Case {
    const char* what;
    int written, transparent;
    bool opaque;
    IndexChoice expected;
  };
  const Case cases[] = {
      {"nothing known: the lowest, a guess", -1, -1, true, {4, true}},
      {"the index as written", 20, -1, true, {20, false}},
      {"a written index of another colour counts for nothing", 30, -1, true, {4, true}},
      {"never the transparent index for an opaque pixel", -1, 4, true, {9, true}},
      {"not even as written", 4, 4, true, {9, true}},
      {"without transparency in the picture, the transparent index stands for its colour", -1, 9, false, {9, true}},
  };
  for (const Case& c : cases) {
    const IndexChoice choice = ChooseAmongEqual(palette, equal, 4, c.written, c.transparent, c.opaque);
    EXPECT_EQ(choice.index, c.expected.index) << c.what;
    EXPECT_EQ(choice.guessed, c.expected.guessed) << c.what;
  }
}

TEST(TransparencyRules, OpacityAndTheIndexTransparentPixelsTake) {
  // Without -remap only 0 and 255 are either; with it, 128 is where opaque begins.
  EXPECT_EQ(OpacityOf(0, ColourRemap::kRefuse), Opacity::kClear);
  EXPECT_EQ(OpacityOf(255, ColourRemap::kRefuse), Opacity::kOpaque);
  EXPECT_EQ(OpacityOf(254, ColourRemap::kRefuse), Opacity::kPartly);
  EXPECT_EQ(OpacityOf(1, ColourRemap::kRefuse), Opacity::kPartly);
  EXPECT_EQ(OpacityOf(127, ColourRemap::kNearest), Opacity::kClear);
  EXPECT_EQ(OpacityOf(128, ColourRemap::kDither), Opacity::kOpaque);

  PictureInfo info;
  EXPECT_FALSE(PictureMarksOpacity(info));
  info.alpha[7] = 0;
  EXPECT_TRUE(PictureMarksOpacity(info));
  std::array<bool, kPaletteEntries> taken{};
  EXPECT_EQ(FreeIndex(info, taken), 7);  // the file's own transparent entry
  taken[7] = true;
  taken[0] = true;
  EXPECT_EQ(FreeIndex(info, taken), 1);  // else the first index no visible colour takes

  ConversionState state;
  state.transparency = true;
  state.transcol = 3;
  EXPECT_TRUE(TranscolIndexShowsInPicture(state, info));  // entry 3 stays opaque in a picture with transparency
  state.transcol = 7;
  EXPECT_FALSE(TranscolIndexShowsInPicture(state, info));
  state.transcol = 3;
  info.alpha[7] = 255;
  EXPECT_FALSE(TranscolIndexShowsInPicture(state, info));  // no transparency: index 3 means transparent
  info.kind = PictureInfo::Kind::kTruecolour;
  info.has_alpha = true;
  EXPECT_TRUE(PictureMarksOpacity(info));
}

}  // namespace
}  // namespace tilecast
