// Colours matched back to the active palette: the lookup against the plain
// search, the adapter on pictures made in memory (truecolour, transparency,
// strips of any size), and the cases a user meets through the real binary.
#include "palette/colour_match.h"
#include "palette/matching_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "common/fatal_error.h"
#include "fixtures/fixture_bytes.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "pcx/pcx.h"
#include "sprite/sprite_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

// The sentence that ends a refusal of colours outside the palette or of partly transparent pixels.
const std::string kWithoutAntialiasing =
    ". Antialiased drawing makes such pixels: draw with antialiasing off (ImageMagick +antialias, GIMP's Pencil "
    "tool), or give -remap nearest";

using fixtures::ByteList;
using fixtures::DistinctColours;
using fixtures::ReadInStrips;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

TEST(PaletteLookup, AgreesWithThePlainSearch) {
  // The fixed seed gives the same palettes and colours on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    // Each channel becomes 0, 127 or 254, which allows at most 27 colours for 256 entries, so
    // repeats are certain and the lookup has to settle on the first index as the plain search
    // does.
    Palette palette;
    // Few distinct values make repeated colours and near misses common.
    for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>(random() % 3 * 127);
    if (round == 0) palette = DistinctColours();
    if (round == 1) palette.fill(0);  // all black: black is a key like any other
    const PaletteLookup lookup(palette);
    for (int index = 0; index < 256; ++index) {
      const std::uint32_t colour = ColourAt(palette, index);
      EXPECT_EQ(lookup.Find(colour), FirstIndexOf(palette, colour));
      // Flips the lowest bit of red, and the next line the highest bit of blue. In the random
      // rounds both are misses by a single bit: 0, 127 and 254 turn into 1, 126 and 255, or into
      // 128, 255 and 126, none of which the palette holds.
      EXPECT_EQ(lookup.Find(colour ^ 1), FirstIndexOf(palette, colour ^ 1));
      EXPECT_EQ(lookup.Find(colour ^ 0x800000), FirstIndexOf(palette, colour ^ 0x800000));
    }
    for (int i = 0; i < 2000; ++i) {
      // The mask keeps the 24 colour bits, as a packed colour has nothing above blue.
      const std::uint32_t colour = random() & 0xFFFFFF;
      ASSERT_EQ(lookup.Find(colour), FirstIndexOf(palette, colour));
    }
  }
}

// What the DC6 writer reads through MatchToActivePalette, in strips of
// `strip` rows: the indices, or the refusal (first line "Bad").
struct Outcome {
  // Stays empty on a refusal, even one raised halfway through the rows, since it is assigned only
  // after ReadInStrips has returned.
  ByteList indices;
  std::string refusal;
};
// The try block covers both the call that sets up the matching and the reading of the rows, so a
// refusal from either step ends up in the outcome. The source is a parameter and so outlives the
// matched picture that reads from it.
Outcome Matched(const ConversionState& state, std::unique_ptr<PictureSource> source, int strip) {
  Outcome outcome;
  try {
    const std::unique_ptr<PictureSource> matched =
        MatchToActivePalette(state, *source, {"Bad\n", "a truecolour picture"});
    // A null result means that there is nothing to match and the source is to be read directly.
    // Either way the reader must see an indexed picture, which the next line checks.
    PictureSource& read = matched ? *matched : *source;
    EXPECT_EQ(read.Info().kind, PictureInfo::Kind::kIndexed);
    outcome.indices = ReadInStrips(read, strip);
  } catch (const FatalErrorReport& error) {
    outcome.refusal = std::string(error.what()) + error.detail();
  }
  return outcome;
}

TEST(ColourMatching, TruecolourTakesTheFirstIndexOfEachColourInStripsOfAnySize) {
  Palette active = DistinctColours();
  SetColour(active, 40, ColourAt(active, 30));  // a repeated colour: 30 is its first index
  const ConversionState state = ActiveState(active);
  // Wide enough that a strip is read from the wrapped source in several parts.
  for (const int width : {1, 7, 70000}) {
    // Nine rows are no multiple of 4, so strips of 4 leave a single row for the end, while strips
    // of 1 and 9 cover row by row and all at once.
    const int height = 9;
    std::mt19937 random(static_cast<std::uint32_t>(width));
    ByteList rgba, expected;
    // Every fifth pixel is random and the four after it share a colour: pixels 1 to 4 take index
    // 40, 6 to 9 and 11 to 14 take 7, and 16 to 19 take 40 again. The repeated colour therefore
    // turns up often.
    for (int i = 0; i < width * height; ++i) {
      // Runs of one colour and single pixels, as in a drawing.
      const int index = i % 5 == 0 ? static_cast<int>(random() % 256) : (i / 5) % 3 == 0 ? 40 : 7;
      AppendPixel(rgba, ColourAt(active, index));
      // The pixel carries only its colour, which entries 30 and 40 share, so a pixel made from 40
      // has to come back as 30.
      expected.push_back(static_cast<std::uint8_t>(index == 40 ? 30 : index));
    }
    for (const int strip : {1, 4, height}) {
      // Builds a new source for each strip size, because the previous one has been read to its
      // end.
      const Outcome outcome = Matched(state, Truecolour(width, height, rgba), strip);
      EXPECT_EQ(outcome.refusal, "");
      EXPECT_TRUE(outcome.indices == expected) << width << " wide, strips of " << strip;
    }
  }
}

TEST(ColourMatching, TruecolourTransparencyAndRefusals) {
  const Palette active = DistinctColours();
  const std::uint32_t outside = 0x123456;
  ASSERT_EQ(FirstIndexOf(active, outside), -1);
  struct Case {
    const char* what;
    int transcol;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> pixels;  // 4 x 2, colour and alpha
    ByteList indices;                                            // when accepted
    std::string refusal;                                         // when refused
  };
  const std::uint32_t a = ColourAt(active, 1), b = ColourAt(active, 2);
  const Case cases[] = {
      {"transparent pixels take -transcol, whatever their colour",
       9,
       {{a, 255}, {outside, 0}, {0, 0}, {b, 255}, {a, 255}, {a, 0}, {b, 255}, {b, 255}},
       {1, 9, 9, 2, 1, 9, 2, 2},
       ""},
      {"colours outside the palette",
       -1,
       {{a, 255}, {a, 255}, {a, 255}, {b, 255}, {b, 255}, {outside, 255}, {outside, 255}, {a, 255}},
       {},
       "Bad\n2 pixels have colours outside the palette of units.pal, the first 86,52,18 (red, green, blue) at x 1, "
       "y 1; give -remap nearest or -remap dither to take the nearest colours of the palette; without -pal the indices are taken as they stand" +
           kWithoutAntialiasing + "\n"},
      {"partly transparent pixels",
       0,
       {{a, 255}, {a, 128}, {a, 128}, {b, 1}, {b, 255}, {b, 255}, {b, 255}, {a, 255}},
       {},
       "Bad\n3 pixels are partly transparent, the first at x 1, y 0 (alpha 128); DC6 pixels are opaque or "
       "transparent: make them one or the other, or give -remap, which takes alpha below 128 as transparent" +
           kWithoutAntialiasing + "\n"},
      {"transparent pixels without -transcol",
       -1,
       {{a, 255}, {a, 255}, {a, 255}, {b, 255}, {b, 0}, {b, 0}, {a, 0}, {a, 255}},
       {},
       "Bad\n3 pixels are transparent, the first at x 0, y 1; give -transcol INDEX (0 to 255) to store them as "
       "transparent runs, with INDEX the colour index they stand for\n"},
      {"transparent pixels with a -transcol that makes no transparent runs",
       300,
       {{a, 255}, {a, 255}, {a, 255}, {b, 255}, {b, 255}, {b, 255}, {a, 0}, {a, 255}},
       {},
       "Bad\n1 pixel is transparent, the first at x 2, y 1; give -transcol INDEX (0 to 255) to store them as "
       "transparent runs, with INDEX the colour index they stand for\n"},
      {"every problem at once",
       -1,
       {{outside, 255}, {a, 0}, {a, 7}, {b, 255}, {b, 255}, {b, 255}, {b, 255}, {a, 255}},
       {},
       "Bad\n1 pixel has colours outside the palette of units.pal, the first 86,52,18 (red, green, blue) at x 0, "
       "y 0; give -remap nearest or -remap dither to take the nearest colours of the palette; without -pal the indices are taken as they stand. 1 pixel is partly transparent, the first at x 2, y 0 "
       "(alpha 7); DC6 pixels are opaque or transparent: make them one or the other, or give -remap, which takes alpha below 128 as transparent. 1 pixel is transparent, the "
       "first at x 1, y 0; give -transcol INDEX (0 to 255) to store them as transparent runs, with INDEX the colour "
       "index they stand for" +
           kWithoutAntialiasing + "\n"},
  };
  for (const Case& c : cases) {
    ByteList rgba;
    for (const auto& [colour, alpha] : c.pixels) AppendPixel(rgba, colour, alpha);
    for (const int strip : {1, 2}) {
      const Outcome outcome = Matched(ActiveState(active, c.transcol), Truecolour(4, 2, rgba), strip);
      EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
      if (c.refusal.empty()) {
        EXPECT_EQ(outcome.indices, c.indices) << c.what;
      }
    }
  }
}

TEST(ColourMatching, TruecolourWithoutAPaletteIsRefusedAtOnce) {
  ConversionState state;
  // The colours are filled in but, unlike in ActiveState, palette_file is not. Having a palette in
  // the state is not enough: without a named file the picture is refused.
  state.palette = DistinctColours();
  EXPECT_EQ(Matched(state, Truecolour(1, 1, {1, 2, 3, 255}), 1).refusal,
            "Bad\na truecolour picture holds colours, not indices; give -pal FILE with the palette they come from, and "
            "each colour is matched to its index there\n");
}

TEST(ColourMatching, IndexedEntriesThatAreTransparentTakeTheTransparentIndex) {
  PictureInfo info;
  info.width = 3;
  info.height = 1;
  info.has_palette = true;
  info.palette = DistinctColours();
  // The exchange makes the file's palette differ from the active one, so pixel 0 has to become 1
  // and pixel 1 has to become 0.
  std::swap_ranges(info.palette.begin(), info.palette.begin() + 3, info.palette.begin() + 3);  // 0 and 1 exchanged
  // Entry 5 is the one transparent entry, so pixel 5 is the one whose index depends on the choice
  // of a transparent index.
  info.alpha[5] = 0;
  struct Case {
    const char* what;
    int transcol;
    std::optional<std::uint32_t> colour_of_9;  // entry 9 given another colour
    ByteList pixels, expected;
    int transparent_index;
  };
  // In the last case entry 9 holds the colour of active index 5, so visible pixels need 5 and the
  // transparent entry must move. The entries still cover every other index except 9, which becomes
  // the free one. No pixel there uses index 0, yet it is not chosen: what counts is the visible
  // entries of the palette, not the pixels present.
  const Case cases[] = {
      {"-transcol names the index", 200, std::nullopt, {0, 5, 1}, {1, 200, 0}, 200},
      {"without -transcol: the file's own entry, when no visible colour takes it",
       -1,
       std::nullopt,
       {0, 5, 1},
       {1, 5, 0},
       5},
      {"without -transcol: else the first index no visible colour takes",
       -1,
       ColourAt(DistinctColours(), 5),
       {5, 9, 3},
       {9, 5, 3},
       9},
  };
  for (const Case& c : cases) {
    // Works on a copy, so that the colour given to entry 9 does not carry over into the next case.
    PictureInfo file = info;
    if (c.colour_of_9) SetColour(file.palette, 9, *c.colour_of_9);
    const std::unique_ptr<PictureSource> source = std::make_unique<MemorySource>(file, c.pixels);
    const std::unique_ptr<PictureSource> matched =
        MatchToActivePalette(ActiveState(DistinctColours(), c.transcol), *source, {"Bad\n", "a truecolour picture"});
    // The palettes differ in every case, so a null result would be wrong here, and the lines below
    // dereference it.
    ASSERT_TRUE(matched) << c.what;
    // The index is the matched picture's one fully transparent entry.
    for (int index = 0; index < 256; ++index)
      EXPECT_EQ(matched->Info().alpha[static_cast<std::size_t>(index)], index == c.transparent_index ? 0 : 255)
          << c.what << ": entry " << index;
    EXPECT_EQ(ReadInStrips(*matched, 1), c.expected) << c.what;
  }
}

// Through the real binary: a PCX file whose palette is `file_palette` (or
// none), converted with `-pal units.pal` holding `active`.
struct BinaryCase {
  const char* what;
  Palette active;
  std::optional<Palette> file_palette;
  bool give_palette;
  std::vector<std::uint8_t> indices;   // 4 x 2
  std::vector<std::uint8_t> expected;  // the DC6 file's indices, or empty for a refusal
  std::string refusal;
};

TEST(ColourMatching, ThroughTheBinary) {
  const Palette active = DistinctColours();
  Palette reversed;
  for (int i = 0; i < 256; ++i) SetColour(reversed, i, ColourAt(active, 255 - i));
  Palette with_duplicate = active;  // index 40 repeats the colour of 30
  SetColour(with_duplicate, 40, ColourAt(active, 30));
  Palette duplicate_reordered = with_duplicate;  // the same, 200 and 201 exchanged
  SetColour(duplicate_reordered, 200, ColourAt(active, 201));
  SetColour(duplicate_reordered, 201, ColourAt(active, 200));
  Palette triplet = with_duplicate;  // and 50 too
  SetColour(triplet, 50, ColourAt(active, 30));
  Palette file_with_twin = active;  // index 50 of the file holds the colour of 30 too
  SetColour(file_with_twin, 50, ColourAt(active, 30));
  Palette outside = active;
  SetColour(outside, 3, 0x123456);
  SetColour(outside, 4, 0x654321);
  const BinaryCase cases[] = {
      {"a twin colour in the active palette: an index that holds it stays",
       with_duplicate,
       duplicate_reordered,
       true,
       {30, 40, 200, 201, 1, 1, 1, 1},
       {30, 40, 201, 200, 1, 1, 1, 1},
       ""},
      {"a twin colour in the active palette: else its first index",
       with_duplicate,
       triplet,
       true,
       {30, 40, 50, 201, 1, 1, 1, 1},
       {30, 40, 30, 201, 1, 1, 1, 1},
       ""},
      {"the same palette: indices stand",
       active,
       active,
       true,
       {0, 1, 2, 3, 200, 255, 30, 40},
       {0, 1, 2, 3, 200, 255, 30, 40},
       ""},
      {"a reordered palette: indices follow the colours",
       active,
       reversed,
       true,
       {0, 1, 2, 3, 200, 255, 30, 40},
       {255, 254, 253, 252, 55, 0, 225, 215},
       ""},
      {"a twin colour in the file: the first index of the active palette",
       active,
       file_with_twin,
       true,
       {30, 50, 40, 1, 1, 1, 1, 1},
       {30, 30, 40, 1, 1, 1, 1, 1},
       ""},
      {"colours outside the palette",
       active,
       outside,
       true,
       {0, 1, 2, 3, 4, 3, 7, 8},
       {},
       "3 pixels have colours outside the palette of units.pal, the first 86,52,18 (red, green, blue) at x 3, y 0; "
       "give -remap nearest or -remap dither to take the nearest colours of the palette; without -pal the indices "
       "are taken as they stand" +
           kWithoutAntialiasing},
      {"an unused colour outside the palette is no matter",
       active,
       outside,
       true,
       {0, 1, 2, 5, 6, 7, 8, 9},
       {0, 1, 2, 5, 6, 7, 8, 9},
       ""},
      {"no palette block: indices stand",
       active,
       std::nullopt,
       true,
       {0, 1, 2, 3, 4, 5, 6, 7},
       {0, 1, 2, 3, 4, 5, 6, 7},
       ""},
      {"without -pal: indices stand", active, reversed, false, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, ""},
  };
  for (const BinaryCase& c : cases) {
    ScratchFolder folder;
    ByteList bgr = fixtures::PaletteFileOf(c.active);
    folder.Write("units.pal", bgr);
    const ImageBuffer picture{4, 2, Bytes(c.indices.begin(), c.indices.end())};
    ByteList pcx = testing::ExpectedPcx(picture, c.file_palette.value_or(active));
    if (!c.file_palette) pcx.resize(pcx.size() - 769);
    folder.Write("art.pcx", pcx);
    std::vector<std::string> args = {"art.pcx"};
    if (c.give_palette) args.insert(args.end(), {"-pal", "units.pal"});
    const testing::RunResult run = folder.Run(args);
    if (c.expected.empty()) {
      EXPECT_EQ(run.output,
                Banner() + "Loading palette from units.pal\n" + ErrorReport("Bad pcx file\n" + c.refusal + "\n"))
          << c.what;
      EXPECT_FALSE(folder.Exists("art.dc6")) << c.what;
      continue;
    }
    ASSERT_EQ(run.exit_status, 0) << c.what << run.output;
    const ImageBuffer expected{4, 2, Bytes(c.expected.begin(), c.expected.end())};
    EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(expected, false, 0)) << c.what;
  }
}

// A 24-bit or 32-bit PCX file (3 or 4 planes) of 4 x 2 pixels of these
// colours, red lowest and alpha highest (uncompressed, one plane a channel).
ByteList TruecolourPcx(const std::vector<std::uint32_t>& colours, int planes) {
  fixtures::PcxFields fields;
  fields.encoding = 0;
  fields.planes = static_cast<std::uint8_t>(planes);
  // The PCX limits are inclusive: 3 and 1 mean 4 by 2 pixels.
  fields.xmax = 3;
  fields.ymax = 1;
  fields.bytes_per_line = 4;
  ByteList data;
  // Each row is stored as all its red bytes, then all green, then all blue and, with a fourth
  // plane, all alpha. bytes_per_line counts a single plane, so four planes give 2 x 4 x 4 = 32
  // bytes.
  for (int y = 0; y < 2; ++y)
    for (int channel = 0; channel < planes; ++channel)
      for (int x = 0; x < 4; ++x)
        data.push_back(static_cast<std::uint8_t>(colours[static_cast<std::size_t>(y * 4 + x)] >> (8 * channel)));
  return fixtures::BuildPcx(fields, data);
}

// 32-bit files are what ImageMagick writes after drawing on a paletted PCX:
// read as colours with alpha, as an RGBA PNG is.
TEST(ColourMatching, TruecolourPcxThroughTheBinary) {
  const Palette active = DistinctColours();
  ByteList bgr = fixtures::PaletteFileOf(active);
  const ByteList indices = {0, 1, 2, 255, 255, 30, 7, 0};
  std::vector<std::uint32_t> colours;
  for (std::uint8_t index : indices) colours.push_back(ColourAt(active, index) | 0xFF000000u);
  std::vector<std::uint32_t> with_outside = colours;
  with_outside[6] = 0xFF123456u;
  // Alpha 0 is transparent whatever the colour; only a fourth plane holds it.
  std::vector<std::uint32_t> with_clear = colours;
  with_clear[7] = 0x00123456u;
  const std::string outside =
      "1 pixel has colours outside the palette of units.pal, the first 86,52,18 (red, green, blue) at x 2, y 1; "
      "give -remap nearest or -remap dither to take the nearest colours of the palette; without -pal the indices are "
      "taken as they stand" +
      kWithoutAntialiasing;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> colours;
    bool give_palette;
    std::string refusal;  // after the kind, "24-bit colour (3 planes)" or "32-bit colour (4 planes)"
  };
  const Case cases[] = {
      {"with -pal: each colour takes its index", colours, true, ""},
      {"a transparent pixel takes the -transcol index", with_clear, true, ""},
      {"without -pal: refused", colours, false,
       " holds colours, not indices; give -pal FILE with the palette they come from, and each colour is matched to "
       "its index there"},
      {"a colour outside the palette: refused", with_outside, true, outside},
  };
  for (const int planes : {3, 4})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(planes) + " planes: " + c.what);
      const bool alpha_used = c.colours == with_clear;
      if (alpha_used && planes == 3) continue;
      ScratchFolder folder;
      folder.Write("units.pal", bgr);
      folder.Write("photo.pcx", TruecolourPcx(c.colours, planes));
      std::vector<std::string> args = {"photo.pcx", "-transcol", "0"};
      if (c.give_palette) args.insert(args.end(), {"-pal", "units.pal"});
      const testing::RunResult run = folder.Run(args);
      if (!c.refusal.empty()) {
        const std::string kind = planes == 3 ? "24-bit colour (3 planes)" : "32-bit colour (4 planes)";
        EXPECT_EQ(run.output, Banner() + "transcol is now 0\n" +
                                  (c.give_palette ? "Loading palette from units.pal\n" : "") +
                                  ErrorReport("Bad pcx file\n" + (c.give_palette ? "" : kind) + c.refusal + "\n"));
        EXPECT_FALSE(folder.Exists("photo.dc6"));
        continue;
      }
      ASSERT_EQ(run.exit_status, 0) << run.output;
      Bytes expected(indices.begin(), indices.end());
      // Where a pixel shows transparency, the opaque ones in the colour of the transparent index 0 stay visible.
      if (alpha_used) expected[0] = static_cast<std::uint8_t>(NearestByScan(active, ColourAt(active, 0), 0).index);
      EXPECT_EQ(folder.Read("photo.dc6"), testing::ExpectedDc6(ImageBuffer{4, 2, expected}, true, 0));
    }
}

// A 16-colour file (4 bits, as GIMP writes few colours) carries its colours
// in the header map: with -pal its indices 0 to 15 become the indices of
// those colours in the palette.
TEST(ColourMatching, SixteenColourPcxThroughTheBinary) {
  const Palette active = DistinctColours();
  ByteList bgr = fixtures::PaletteFileOf(active);
  fixtures::PcxFields fields;
  fields.bits = 4;
  fields.encoding = 0;
  fields.xmax = 3;
  fields.ymax = 1;
  // Four pixels of 4 bits fill two bytes.
  fields.bytes_per_line = 2;
  for (int entry = 0; entry < 16; ++entry) {  // entry n holds the colour of index 200 - 3n
    const std::uint32_t colour = ColourAt(active, 200 - 3 * entry);
    for (int channel = 0; channel < 3; ++channel)
      fields.header_map.push_back(static_cast<std::uint8_t>(colour >> (8 * channel)));
  }
  ScratchFolder folder;
  folder.Write("units.pal", bgr);
  // The high half of each byte is the left pixel, so the rows hold the entries 0, 1, 2, 3 and 4,
  // 5, 15, 0. Entry n becomes 200 - 3n, which makes entry 15 index 155 and entry 0 index 200 in
  // both places.
  folder.Write("art.pcx", fixtures::BuildPcx(fields, {0x01, 0x23, 0x45, 0xF0}));
  ASSERT_EQ(folder.Run({"art.pcx", "-pal", "units.pal"}).exit_status, 0);
  EXPECT_EQ(folder.Read("art.dc6"),
            testing::ExpectedDc6(ImageBuffer{4, 2, Bytes{200, 197, 194, 191, 188, 185, 155, 200}}, false, 0));
}

// PNG pictures through the binary: an indexed one whose palette is the
// active one reordered, and RGBA ones, with and without -transcol.
TEST(ColourMatching, PngThroughTheBinary) {
  const Palette active = DistinctColours();
  ByteList bgr = fixtures::PaletteFileOf(active);
  ByteList reversed;
  // Copies whole entries of three bytes from last to first, so the order of the channels within an
  // entry is kept.
  for (int i = 255; i >= 0; --i) reversed.insert(reversed.end(), active.begin() + 3 * i, active.begin() + 3 * i + 3);
  // An RGBA picture of indices 1, 2, 200 and a transparent pixel (its colour of no matter).
  std::vector<std::uint16_t> rgba;
  // Here -1 marks the transparent pixel, which gets 77 in each colour channel and alpha 0.
  for (const int index : {1, 2, 200, -1})
    for (int channel = 0; channel < 4; ++channel)
      rgba.push_back(index < 0 ? (channel == 3 ? 0 : 77)
                               : (channel == 3 ? 255 : active[3 * static_cast<std::size_t>(index) + channel]));
  struct Case {
    const char* what;
    ByteList file;
    std::vector<std::string> options;
    ByteList expected;    // the DC6 file's indices, when converted
    int transcol;         // and its transparent index, or -1
    std::string refusal;  // else the second line of the refusal
  };
  // Colour type 3 is an indexed PNG and 6 is RGBA. The reversed palette turns 0, 1, 255 and 55
  // into 255, 254, 0 and 200. In the third case the alpha list makes entry 2 transparent; its
  // colour is that of active index 253, which no visible entry takes, so 253 becomes the
  // transparent index and the DC6 file gets transparent runs although no -transcol was given.
  const Case cases[] = {
      {"indexed, reordered palette, with -pal",
       fixtures::BuildPng({4, 1, 3, 8, false, {0, 1, 255, 55}, reversed, {}}),
       {"-pal", "units.pal"},
       {255, 254, 0, 200},
       -1,
       ""},
      {"indexed, reordered palette, without -pal: indices stand",
       fixtures::BuildPng({4, 1, 3, 8, false, {0, 1, 255, 55}, reversed, {}}),
       {},
       {0, 1, 255, 55},
       -1,
       ""},
      {"indexed with a transparent entry, with -pal and no -transcol: an index no colour takes",
       fixtures::BuildPng({4, 1, 3, 8, false, {0, 1, 2, 55}, reversed, {255, 255, 0}}),
       {"-pal", "units.pal"},
       {255, 254, 253, 200},
       253,
       ""},
      {"RGBA with -pal and -transcol",
       fixtures::BuildPng({4, 1, 6, 8, false, rgba, {}, {}}),
       {"-pal", "units.pal", "-transcol", "0"},
       {1, 2, 200, 0},
       0,
       ""},
      {"RGBA with -pal and -transcol 255, the last index",
       fixtures::BuildPng({4, 1, 6, 8, false, rgba, {}, {}}),
       {"-pal", "units.pal", "-transcol", "255"},
       {1, 2, 200, 255},
       255,
       ""},
      {"RGBA with -pal, transparent pixels without -transcol",
       fixtures::BuildPng({4, 1, 6, 8, false, rgba, {}, {}}),
       {"-pal", "units.pal"},
       {},
       -1,
       "1 pixel is transparent, the first at x 3, y 0; give -transcol INDEX (0 to 255) to store them as transparent "
       "runs, with INDEX the colour index they stand for"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("units.pal", bgr);
    folder.Write("art.png", c.file);
    std::vector<std::string> args = {"art.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult run = folder.Run(args);
    if (!c.refusal.empty()) {
      // Only the end of the output is compared here, so the lines printed before the error do not
      // matter.
      EXPECT_TRUE(run.output.ends_with(ErrorReport("Bad png file\n" + c.refusal + "\n"))) << c.what << run.output;
      EXPECT_FALSE(folder.Exists("art.dc6")) << c.what;
      continue;
    }
    ASSERT_EQ(run.exit_status, 0) << c.what << run.output;
    // When nothing is transparent the -1 is passed on as index 0 with the flag off.
    EXPECT_EQ(folder.Read("art.dc6"),
              testing::ExpectedDc6(ImageBuffer{4, 1, Bytes(c.expected.begin(), c.expected.end())}, c.transcol >= 0,
                                   std::max(c.transcol, 0)))
        << c.what;
  }
}

// The first pixel that is not opaque may lie far below an opaque one in the
// colour of the transparent index, past the rows of a strip: that one still
// stays visible, in an RGBA picture and in an RGB picture with a tRNS colour.
TEST(ColourMatching, TransparencyFarBelowStillKeepsAPixelVisible) {
  const Palette active = DistinctColours();
  ByteList bgr = fixtures::PaletteFileOf(active);
  constexpr int kHeight = 300;  // more than one strip of 256 rows
  const int visible = NearestByScan(active, ColourAt(active, 0), 0).index;
  Bytes expected(kHeight, 5);
  expected.front() = static_cast<std::uint8_t>(visible);
  expected.back() = 0;
  // Top row: the colour of index 0, opaque; bottom row: transparent (in RGB, the tRNS colour, that of index 9).
  const auto samples = [&active](int channels) {
    std::vector<std::uint16_t> out;
    for (int y = 0; y < kHeight; ++y) {
      const int index = y == 0 ? 0 : y + 1 == kHeight ? 9 : 5;
      for (int c = 0; c < 3; ++c) out.push_back(active[3 * static_cast<std::size_t>(index) + static_cast<std::size_t>(c)]);
      if (channels == 4) out.push_back(y + 1 == kHeight ? 0 : 255);
    }
    return out;
  };
  const ByteList key = {0, active[27], 0, active[28], 0, active[29]};
  const std::pair<const char*, ByteList> files[] = {
      {"RGBA", fixtures::BuildPng({1, kHeight, 6, 8, false, samples(4), {}, {}})},
      {"RGB with a tRNS colour", fixtures::BuildPng({1, kHeight, 2, 8, false, samples(3), {}, key})},
  };
  for (const auto& [what, file] : files) {
    ScratchFolder folder;
    folder.Write("units.pal", bgr);
    folder.Write("art.png", file);
    const testing::RunResult run = folder.Run({"art.png", "-pal", "units.pal", "-transcol", "0"});
    ASSERT_EQ(run.exit_status, 0) << what << run.output;
    EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(ImageBuffer{1, kHeight, expected}, true, 0)) << what;
  }
}

// A sprite sheet comes back through the same reader: after an editor has
// reordered its palette, the colours are matched back to the palette the
// manifest recorded (or to -pal, which overrides it) and the sprite rebuilds
// as it was; a manifest without the record takes the indices as they stand.
TEST(ColourMatching, ReorderedSpriteSheetRebuildsThroughTheRecordedPalette) {
  const Palette active = DistinctColours();
  testing::SpriteTestFile sprite;
  sprite.frames = 2;
  sprite.blocks = {testing::RandomFrame(9, 7, 1, -2, 3, 77), testing::RandomFrame(5, 11, -3, 0, 4, 77)};
  ScratchFolder folder;
  folder.Write("units.pal", fixtures::PaletteFileOf(active));
  folder.Write("walk.dc6", testing::BuildSpriteDc6(sprite));
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-pal", "units.pal"}).exit_status, 0);
  // The rebuild writes to walk.dc6, so the first file has to move aside to remain available for
  // comparison.
  std::filesystem::rename(folder / "walk.dc6", folder / "original.dc6");
  const testing::ReadSprite original = testing::ReadSpriteDc6(folder.Read("original.dc6"));

  // The editor's sheet: the same colours, every index i stored as 255 - i under a reversed palette.
  ConversionState state;
  ImageBuffer sheet = DecodePCX(state, folder.Read("walk.pcx"));
  // Index 10 becomes 245, and entry 245 of the reversed palette holds the colour of active index
  // 10, so the sheet looks the same while its indices differ. The manifest is not touched and
  // still records the palette used for the export.
  for (std::uint8_t& pixel : sheet.pixels) pixel = static_cast<std::uint8_t>(255 - pixel);
  Palette reversed;
  for (int i = 0; i < 256; ++i) SetColour(reversed, i, ColourAt(active, 255 - i));
  folder.Write("walk.pcx", testing::ExpectedPcx(sheet, reversed));
  folder.Write("reversed.pal", fixtures::PaletteFileOf(reversed));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"walk.json", "-pal", "units.pal"}, {"walk.json"}}) {
    ASSERT_EQ(folder.Run(args).exit_status, 0);
    EXPECT_EQ(testing::SpriteDifference(original, testing::ReadSpriteDc6(folder.Read("walk.dc6"))), "")
        << (args.size() == 1 ? "the recorded palette" : "-pal");
  }
  // -pal names the sheet's own order: its indices stand, as they do without the record.
  ASSERT_EQ(folder.Run({"walk.json", "-pal", "reversed.pal"}).exit_status, 0);
  const ByteList indices_as_they_stand = folder.Read("walk.dc6");
  // This result has to differ from the original sprite, otherwise the comparison at the end could
  // not tell indices left alone from indices matched back.
  EXPECT_NE(testing::ReadSpriteDc6(indices_as_they_stand), original) << "the indices stood: this shows nothing";
  const ByteList text = folder.Read("walk.json");
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(std::string(text.begin(), text.end()));
  // With neither a recorded palette nor -pal there is nothing to match against, so the rebuild has
  // to give the same bytes as the run with reversed.pal.
  manifest.erase("palette");
  folder.WriteText("walk.json", manifest.dump(2));
  ASSERT_EQ(folder.Run({"walk.json"}).exit_status, 0);
  EXPECT_EQ(folder.Read("walk.dc6"), indices_as_they_stand);
}

// Matching comes before the transparent runs: the pixel whose colour is that
// of the -transcol index is transparent, whatever its index in the file.
TEST(ColourMatching, TranscolAppliesToTheMatchedIndices) {
  ScratchFolder folder;
  const Palette active = DistinctColours();
  Palette reversed;
  for (int i = 0; i < 256; ++i) SetColour(reversed, i, ColourAt(active, 255 - i));
  ByteList bgr = fixtures::PaletteFileOf(active);
  folder.Write("units.pal", bgr);
  // Under the reversed palette the pixels 255, 0 and 3 carry the colours of active indices 0, 255
  // and 252. The first becomes transparent although the file stores it as 255, and the second
  // stays visible although the file stores it as 0; testing for the transparent index before
  // matching would swap the two.
  folder.Write("art.pcx", testing::ExpectedPcx(ImageBuffer{3, 1, Bytes{255, 0, 3}}, reversed));
  ASSERT_EQ(folder.Run({"art.pcx", "-pal", "units.pal", "-transcol", "0"}).exit_status, 0);
  EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(ImageBuffer{3, 1, Bytes{0, 255, 252}}, true, 0));
}

}  // namespace
}  // namespace tilecast
