// OpenPngSource on every kind of PNG: what it hands out, row by row and in
// strips, and how it refuses damaged files.
#include <gtest/gtest.h>

#include <random>

#include "common/fatal_error.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "png/png.h"

namespace tilecast {
namespace {

using fixtures::BuildPng;
using fixtures::ByteList;
using fixtures::PngRecipe;

// Small PNG files are built in memory from recipes, opened with OpenPngSource, and their rows,
// palette and alpha compared with the values the recipe started from. Samples come from a seeded
// generator and palettes from a formula, so a failure repeats exactly. Damaged files go through
// RefusalOf, which turns the thrown report into text that can be compared. A source goes on
// reading from the byte list it was opened on, so a file has to stay alive until its last row is
// read.
std::vector<std::uint16_t> RandomSamples(std::size_t count, int bit_depth, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint16_t> samples(count);
  for (auto& sample : samples) sample = static_cast<std::uint16_t>(random() & ((1u << bit_depth) - 1));
  return samples;
}

// The three channels of an entry follow different formulas, so swapped channels or a shifted entry
// would show. The loop steps by bytes, so entry 2 is i = 6 and gets 7, 14 and 253. The casts wrap
// modulo 256 in long palettes: entry 85 has i = 255 and a red of 0.
ByteList SomePalette(int entries) {
  ByteList palette(3 * static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < palette.size(); i += 3) {
    palette[i] = static_cast<std::uint8_t>(i + 1);
    palette[i + 1] = static_cast<std::uint8_t>(i * 7 / 3);
    palette[i + 2] = static_cast<std::uint8_t>(255 - i / 3);
  }
  return palette;
}

// The default strip of 1000 rows is taller than any picture in these tests. The source is
// destroyed on return, before the caller's file, so passing a temporary such as BuildPng(grey) is
// fine here.
ByteList ReadAll(const ByteList& file, int strip = 1000) {
  const std::unique_ptr<PictureSource> source = OpenPngSource(file);
  return fixtures::ReadInStrips(*source, strip);
}

// Opening and reading both happen inside the try, so a refusal at either stage is caught. Only
// FatalErrorReport is turned into text; an exception of another type leaves the function and fails
// the test.
std::string RefusalOf(const ByteList& file) {
  try {
    ReadAll(file);
  } catch (const FatalErrorReport& error) {
    return error.what() + error.detail();
  }
  return "accepted";
}

TEST(PngReader, IndexedFilesOfEveryDepthGiveTheirIndicesAndPalette) {
  for (const int depth : {1, 2, 4, 8}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(depth) + (interlaced ? " bits, interlaced" : " bits"));
      // 13 wide: rows end part-way through a byte at every depth below 8; 11 high: every pass has rows.
      PngRecipe recipe{13, 11, 3, depth, interlaced, RandomSamples(13 * 11, depth, static_cast<std::uint32_t>(depth)),
                   SomePalette(1 << depth), {}};
      const ByteList file = BuildPng(recipe);
      const std::unique_ptr<PictureSource> source = OpenPngSource(file);
      const PictureInfo& info = source->Info();
      EXPECT_EQ(info.kind, PictureInfo::Kind::kIndexed);
      EXPECT_EQ(info.width, 13);
      EXPECT_EQ(info.height, 11);
      ASSERT_TRUE(info.has_palette);
      EXPECT_TRUE(std::equal(recipe.plte.begin(), recipe.plte.end(), info.palette.begin()));
      EXPECT_TRUE(std::all_of(info.palette.begin() + static_cast<long>(recipe.plte.size()), info.palette.end(),
                              [](std::uint8_t v) { return v == 0; }))
          << "entries the file lacks are black";
      // Indices come out one byte per pixel, even where the file packs eight of them into a byte.
      // Each sample is below 1 << depth, at most 256, so narrowing from 16 bits loses nothing.
      const ByteList expected(recipe.samples.begin(), recipe.samples.end());
      // 11 rows are not a multiple of 3, so the last strip is a short one, with 2 rows left for
      // it.
      EXPECT_EQ(fixtures::ReadInStrips(*source, 3), expected);
    }
  }
}

TEST(PngReader, TransparencyOfIndexedAndGreyFiles) {
  // The recipe's fields run: width, height, colour type, bit depth, interlaced, samples, PLTE,
  // tRNS. Here three alpha bytes stand against four palette entries, which leaves entry 3 without
  // one.
  PngRecipe indexed{3, 1, 3, 8, false, {0, 1, 2}, SomePalette(4), {255, 0, 128}};
  // The source reads from the file as it goes: the file must outlive it.
  const ByteList indexed_file = BuildPng(indexed);
  const std::unique_ptr<PictureSource> source = OpenPngSource(indexed_file);
  EXPECT_EQ(source->Info().alpha[0], 255);
  EXPECT_EQ(source->Info().alpha[1], 0);
  EXPECT_EQ(source->Info().alpha[2], 128);
  EXPECT_EQ(source->Info().alpha[3], 255) << "entries past the tRNS are opaque";

  // A 4-bit grey key of 5 is the 8-bit grey 85.
  PngRecipe grey{2, 1, 0, 4, false, {5, 15}, {}, {0, 5}};
  const ByteList grey_file = BuildPng(grey);
  const std::unique_ptr<PictureSource> grey_source = OpenPngSource(grey_file);
  EXPECT_FALSE(grey_source->Info().has_palette);
  // A 4-bit grey is scaled by 255 / 15 = 17, so the key 5 becomes 5 * 17 = 85. The alpha table is
  // indexed by the scaled value, not by the sample in the file.
  EXPECT_EQ(grey_source->Info().alpha[85], 0);
  // Exactly one transparent entry: index 5, the unscaled key, must stay opaque.
  EXPECT_EQ(std::count(grey_source->Info().alpha.begin(), grey_source->Info().alpha.end(), 0), 1);
  EXPECT_EQ(fixtures::ReadInStrips(*grey_source, 1), (ByteList{85, 255}));

  // An 8-bit key of 256 matches no grey, 0 included.
  const ByteList keyed_file = BuildPng(PngRecipe{2, 1, 0, 8, true, {0, 255}, {}, {1, 0}});
  const std::unique_ptr<PictureSource> keyed = OpenPngSource(keyed_file);
  // A key cut to its low byte would be 0, which would make index 0 transparent and this count 1.
  EXPECT_EQ(std::count(keyed->Info().alpha.begin(), keyed->Info().alpha.end(), 0), 0);
}

TEST(PngReader, GreyValuesAreTheIndices) {
  PngRecipe grey{4, 2, 0, 8, false, {0, 10, 200, 255, 1, 2, 3, 4}, {}, {}};
  const ByteList file = BuildPng(grey);
  EXPECT_EQ(OpenPngSource(file)->Info().kind, PictureInfo::Kind::kIndexed);
  EXPECT_EQ(ReadAll(file), (ByteList{0, 10, 200, 255, 1, 2, 3, 4}));
  // In a picture of 4 by 2, Adam7's second and third passes hold no pixels, since they start at
  // column 4 and at row 4. The reader has to step over them without losing its place in the data.
  grey.interlaced = true;
  EXPECT_EQ(ReadAll(BuildPng(grey)), (ByteList{0, 10, 200, 255, 1, 2, 3, 4}));
}

TEST(PngReader, ColourFilesGiveRedGreenBlueAlphaRows) {
  struct Case {
    const char* name;
    PngRecipe recipe;
    ByteList rgba;
  };
  // Samples are listed as the file stores them, rgba as the rows come out, four bytes a pixel. A
  // colour key is three 16-bit values, so {0, 4, 0, 5, 0, 6} is the colour 4, 5, 6 and turns the
  // second pixel's alpha to 0. 16-bit samples keep their high byte: 0x1234 becomes 0x12.
  const Case cases[] = {
      {"RGB", {2, 1, 2, 8, false, {1, 2, 3, 4, 5, 6}, {}, {}}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGB with a key", {2, 1, 2, 8, false, {1, 2, 3, 4, 5, 6}, {}, {0, 4, 0, 5, 0, 6}}, {1, 2, 3, 255, 4, 5, 6, 0}},
      {"RGBA", {2, 1, 6, 8, true, {1, 2, 3, 0, 4, 5, 6, 77}, {}, {}}, {1, 2, 3, 0, 4, 5, 6, 77}},
      {"grey and alpha", {2, 1, 4, 8, false, {9, 0, 200, 255}, {}, {}}, {9, 9, 9, 0, 200, 200, 200, 255}},
      {"16-bit grey", {2, 1, 0, 16, false, {0x1234, 0xFF00}, {}, {}}, {0x12, 0x12, 0x12, 255, 0xFF, 0xFF, 0xFF, 255}},
      {"16-bit RGBA", {1, 1, 6, 16, false, {0x0102, 0x0304, 0x0506, 0x0708}, {}, {}}, {1, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteList file = BuildPng(c.recipe);
    // Grey counts as truecolour at 16 bits or with an alpha channel, while plain grey of 8 bits or
    // fewer is indexed.
    EXPECT_EQ(OpenPngSource(file)->Info().kind, PictureInfo::Kind::kTruecolour);
    EXPECT_EQ(ReadAll(file), c.rgba);
  }
}

TEST(PngReader, DamagedFilesAreRefusedNamingWhatWasFound) {
  PngRecipe recipe{40, 30, 3, 8, false, RandomSamples(40 * 30, 8, 1), SomePalette(256), {}};
  const ByteList good = BuildPng(recipe);
  // The streaming reader and libspng each say what they found.
  const std::string prefix = "Bad png file\nthe file is a PNG, but ";

  ByteList cut(good.begin(), good.end() - 200);  // inside the image data
  ByteList bad_crc = good;
  // The last 16 bytes are the IDAT's CRC (4) and the IEND chunk (12), so 30 from the end lies
  // within the compressed data.
  bad_crc[good.size() - 30] ^= 0x40;  // a byte of IDAT
  ByteList header_only = fixtures::PngHead(recipe);
  PngRecipe no_palette = recipe;
  no_palette.plte.clear();
  PngRecipe bad_depth = recipe;
  bad_depth.bit_depth = 3;
  ByteList wrong_ihdr = good;
  // IHDR's data starts at 16, after the signature (8), the length (4) and the type (4). The width
  // is big-endian, so 40 sits wholly in its fourth byte and clearing that one is enough.
  wrong_ihdr[16 + 3] = 0;  // a width of 0 in IHDR, with a CRC that then fails
  const std::pair<const char*, ByteList> cases[] = {
      {"cut", cut},           {"bad CRC", bad_crc}, {"no image data", header_only}, {"no PLTE", BuildPng(no_palette)},
      {"3 bits", BuildPng(bad_depth)}, {"damaged IHDR", wrong_ihdr},
  };
  for (const auto& [name, file] : cases) {
    const std::string refusal = RefusalOf(file);
    // The wording after the prefix depends on which reader refuses, so it is not pinned. The size
    // test asks for at least two characters besides the closing newline.
    EXPECT_TRUE(refusal.starts_with(prefix) && refusal.size() > prefix.size() + 2 && refusal.ends_with("\n"))
        << name << ": " << refusal;
  }
}

TEST(PngReader, ReadsAPaletteAloneWithMissingEntriesBlack) {
  PngRecipe recipe{1, 1, 3, 8, false, {0}, SomePalette(3), {}};
  const std::optional<Palette> palette = ReadPngPalette(BuildPng(recipe));
  ASSERT_TRUE(palette);
  EXPECT_TRUE(std::equal(recipe.plte.begin(), recipe.plte.end(), palette->begin()));
  // Three entries take 9 bytes; the rest of the palette has to be zero.
  EXPECT_TRUE(std::all_of(palette->begin() + 9, palette->end(), [](std::uint8_t v) { return v == 0; }));

  PngRecipe grey{1, 1, 0, 8, false, {0}, {}, {}};
  EXPECT_FALSE(ReadPngPalette(BuildPng(grey)));
  EXPECT_FALSE(ReadPngPalette(ByteList(800, 7)));
  const ByteList file = BuildPng(recipe);
  // 20 bytes end inside IHDR, just after the width. Like a grey file or one without a PNG
  // signature, this gives an empty result, not an exception.
  EXPECT_FALSE(ReadPngPalette(ByteList(file.begin(), file.begin() + 20))) << "cut before PLTE";
}

}  // namespace
}  // namespace tilecast
