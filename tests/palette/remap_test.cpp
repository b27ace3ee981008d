// -remap: colours the palette lacks brought into it, against a brute-force
// nearest search; dither against nearest; and, on every path through the
// real binary, no pixel the picture marks opaque ever stored as transparent.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common/fatal_error.h"
#include "common/work_pool.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "palette/colour_match.h"
#include "palette/matching_support.h"
#include "sprite/sprite_fixtures.h"
#include "support/console_capture.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::DistinctColours;
using fixtures::ReadInStrips;
using testing::ScratchFolder;

// The indices MatchToActivePalette hands out, in strips of `strip` rows, and what it printed.
struct Remapped {
  ByteList indices;
  std::string notices;
  std::string refusal;
};
Remapped Remap(ConversionState state, PictureSource& source, int strip) {
  testing::ConsoleCapture console;
  state.console = console.file();
  Remapped result;
  try {
    const std::unique_ptr<PictureSource> matched = MatchToActivePalette(state, source, {"Bad\n", "truecolour"});
    result.indices = ReadInStrips(matched ? *matched : source, strip);
  } catch (const FatalErrorReport& error) {
    result.refusal = std::string(error.what()) + error.detail();
  }
  result.notices = console.Text();
  return result;
}

// What -remap nearest gives a pixel, worked out on its own: the exact
// colour's lowest index (never the transparent one when the picture marks
// opacity; where it does not, the transparent index stands for its colour),
// else the nearest by the plain scan.
int ExpectedIndex(const Palette& palette, std::uint32_t colour, std::uint8_t alpha, int transcol,
                  bool marks_opacity) {
  if (alpha < 128) return transcol;
  int lowest = -1;
  bool at_transcol = false;
  for (int i = 0; i < 256; ++i)
    if (ColourAt(palette, i) == colour) {
      if (i == transcol) at_transcol = true;
      else if (lowest < 0) lowest = i;
    }
  if (at_transcol && !marks_opacity) return transcol;
  if (lowest >= 0) return lowest;
  return BruteForceNearest(palette, colour, transcol);
}

Palette PaletteOfKind(int kind, std::mt19937& random) {
  Palette palette;
  for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>(random());
  if (kind == 1)  // duplicates everywhere
    for (std::uint8_t& value : palette) value = static_cast<std::uint8_t>(random() % 4 * 85);
  if (kind == 2) SetColour(palette, 100, ColourAt(palette, 0));  // the transparent colour at another index too
  if (kind == 3) std::fill(palette.begin() + 48, palette.end(), 0);  // 16 colours, the rest black like index 0
  return palette;
}

TEST(Remap, NearestEqualsABruteForceSearch) {
  struct Case {
    const char* what;
    int palette_kind;
    int transcol;  // -1: none
    bool has_alpha;
  };
  const Case cases[] = {
      {"random palette, no transparency", 0, -1, false},
      {"random palette, transparent index 0, alpha", 0, 0, true},
      {"duplicates, transparent index 255, alpha", 1, 255, true},
      {"duplicates, transparent index 0, no alpha", 1, 0, false},
      {"transparent colour at another index too", 2, 0, true},
      {"small palette padded with the transparent colour", 3, 0, true},
      {"small palette, no alpha: black stands for transparent", 3, 0, false},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Palette palette = PaletteOfKind(c.palette_kind, random);
    const int width = 37, height = 23;
    ByteList rgba;
    std::vector<int> expected;
    for (int i = 0; i < width * height; ++i) {
      // Palette colours (the transparent one among them), colours next to them, and any colour.
      const int pick = static_cast<int>(random() % 4);
      const std::uint32_t entry = ColourAt(palette, pick == 0 ? c.transcol < 0 ? 0 : c.transcol : random() % 256);
      const std::uint32_t colour = pick <= 1 ? entry : pick == 2 ? entry ^ 0x030101 : random() & 0xFFFFFF;
      const std::uint8_t alphas[] = {0, 60, 127, 128, 200, 255, 255, 255};
      const std::uint8_t alpha = c.has_alpha && c.transcol >= 0 ? alphas[random() % 8] : 255;
      AppendPixel(rgba, colour, alpha);
      expected.push_back(ExpectedIndex(palette, colour, alpha, c.transcol, c.has_alpha));
    }
    for (const int strip : {1, 5, height}) {
      ConversionState state = ActiveState(palette, c.transcol);
      state.remap = ColourRemap::kNearest;
      PictureInfo info;
      info.width = width;
      info.height = height;
      info.kind = PictureInfo::Kind::kTruecolour;
      info.has_alpha = c.has_alpha;
      MemorySource source(info, rgba);
      const Remapped result = Remap(state, source, strip);
      ASSERT_EQ(result.refusal, "");
      ASSERT_EQ(result.indices.size(), expected.size());
      for (std::size_t p = 0; p < expected.size(); ++p)
        ASSERT_EQ(result.indices[p], expected[p]) << "pixel " << p << ", strips of " << strip;
    }
  }
}

// The threads the work pool may run, for one test; the run's setting back after.
class PoolThreads {
 public:
  explicit PoolThreads(unsigned threads) : before_(WorkThreads()) { SetWorkThreads(threads); }
  ~PoolThreads() { SetWorkThreads(before_); }
  PoolThreads(const PoolThreads&) = delete;
  PoolThreads& operator=(const PoolThreads&) = delete;

 private:
  unsigned before_;
};

// A picture large enough to be matched in bands beside its reading, or under
// dithering read ahead (see band_matching.h), whose rows of other rules (colours at several indices,
// opaque pixels in the transparent colour alone, colours outside the palette
// without -remap) are mapped on the reading thread: the same indices,
// notices and refusals as on one thread, and the brute-force answer. Its
// first pixel that is not opaque lies in the last band, between opaque pixels
// in the transparent colour, which must all take the nearest other colour.
TEST(Remap, LargePicturesMatchedInBandsAsOnOneThread) {
  struct Case {
    const char* what;
    int palette_kind;
    int transcol;
    ColourRemap remap;
    bool outside;  // colours the palette lacks
    bool partly;   // alpha of any value where not opaque, else 0
  };
  const Case cases[] = {
      {"nearest, duplicates, transparent index 0", 1, 0, ColourRemap::kNearest, true, true},
      {"nearest, transparent colour at another index too", 2, 0, ColourRemap::kNearest, true, true},
      {"nearest, random palette, transparent index 255", 0, 255, ColourRemap::kNearest, true, true},
      {"dither, random palette, transparent index 255: read ahead", 0, 255, ColourRemap::kDither, true, true},
      {"no -remap, palette colours only", 1, 0, ColourRemap::kRefuse, false, false},
      {"no -remap, palette colours partly transparent: refused", 0, 0, ColourRemap::kRefuse, false, true},
      {"no -remap, colours outside the palette: refused", 0, 0, ColourRemap::kRefuse, true, false},
  };
  std::mt19937 random(11);
  const int width = 1024, height = 1100;  // five bands of 256 rows, the last short
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Palette palette = PaletteOfKind(c.palette_kind, random);
    // Runs of a few hundred colours, as art has; alpha below 255 only in rows 1050 to 1059.
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < 300; ++i) {
      const std::uint32_t entry = ColourAt(palette, static_cast<int>(random() % 256));
      colours.push_back(c.outside && i % 2 == 0 ? random() & 0xFFFFFF : entry);
    }
    ByteList rgba;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width;) {
        std::uint32_t colour = colours[random() % colours.size()];
        std::uint8_t alpha = 255;
        if (y % 97 == 5 && x < 8) colour = ColourAt(palette, c.transcol);  // opaque, in the transparent colour
        if (y >= 1050 && y < 1060 && random() % 3 == 0) alpha = static_cast<std::uint8_t>(c.partly ? random() % 256 : 0);
        for (int run = 1 + static_cast<int>(random() % 6); run > 0 && x < width; --run, ++x) {
          AppendPixel(rgba, colour, alpha);
          pixels.push_back({colour, alpha});
        }
      }
    Remapped results[2];
    for (const unsigned threads : {1u, 4u}) {
      const PoolThreads pool(threads);
      ConversionState state = ActiveState(palette, c.transcol);
      state.remap = c.remap;
      PictureInfo info;
      info.width = width;
      info.height = height;
      info.kind = PictureInfo::Kind::kTruecolour;
      info.has_alpha = true;
      MemorySource source(info, rgba);
      results[threads > 1] = Remap(state, source, height);
    }
    EXPECT_EQ(results[1].refusal, results[0].refusal);
    EXPECT_EQ(results[1].notices, results[0].notices);
    ASSERT_EQ(results[1].indices, results[0].indices);
    if (c.remap == ColourRemap::kRefuse && (c.outside || c.partly)) {
      EXPECT_NE(results[0].refusal.find(c.outside ? "colours outside the palette of units.pal" : "partly transparent"),
                std::string::npos)
          << results[0].refusal;
      continue;
    }
    ASSERT_EQ(results[0].refusal, "");
    // Where the transparent colour stands at that index alone.
    if (c.palette_kind == 0) {
      EXPECT_NE(results[0].notices.find("(red, green, blue), which the palette of units.pal holds only at the "
                                        "transparent index"),
                std::string::npos)
          << results[0].notices;
    }
    if (c.remap == ColourRemap::kDither) continue;
    std::map<std::pair<std::uint32_t, std::uint8_t>, int> expected;
    for (std::size_t p = 0; p < pixels.size(); ++p) {
      const auto [colour, alpha] = pixels[p];
      auto found = expected.find(pixels[p]);
      if (found == expected.end())
        found = expected.emplace(pixels[p], ExpectedIndex(palette, colour, alpha, c.transcol, true)).first;
      ASSERT_EQ(results[0].indices[p], found->second) << "pixel " << p;
    }
  }
}

TEST(Remap, IndexedPicturesAndTheNotice) {
  // Entries: 0 a palette colour, 1 a colour the palette lacks, 2 alpha 100
  // (transparent under -remap), 3 alpha 200 in another colour it lacks.
  const Palette active = DistinctColours();
  PictureInfo info;
  info.width = 4;
  info.height = 2;
  info.has_palette = true;
  SetColour(info.palette, 0, ColourAt(active, 17));
  SetColour(info.palette, 1, 0x123456);
  SetColour(info.palette, 3, 0x808080);
  info.alpha[2] = 100;
  info.alpha[3] = 200;
  const ByteList pixels = {0, 1, 2, 3, 1, 1, 0, 3};
  MemorySource source(info, pixels);
  ConversionState state = ActiveState(active, 9);
  state.remap = ColourRemap::kNearest;
  const Remapped result = Remap(state, source, 1);
  ASSERT_EQ(result.refusal, "");
  const int outside = NearestByScan(active, 0x123456, 9).index, grey = NearestByScan(active, 0x808080, 9).index;
  EXPECT_EQ(result.indices, (ByteList{17, static_cast<std::uint8_t>(outside), 9, static_cast<std::uint8_t>(grey),
                                      static_cast<std::uint8_t>(outside), static_cast<std::uint8_t>(outside), 17,
                                      static_cast<std::uint8_t>(grey)}));
  const double largest = std::max(
      OklabDistance(SquaredDistance(OklabOf(0x123456), OklabOf(ColourAt(active, outside)))),
      OklabDistance(SquaredDistance(OklabOf(0x808080), OklabOf(ColourAt(active, grey)))));
  char notice[160];
  std::snprintf(notice, sizeof notice,
                "5 pixels took the nearest colours of the palette of units.pal (-remap nearest), the largest OKLab "
                "distance %.4f\n",
                largest);
  EXPECT_EQ(result.notices, notice);

  // Without -remap, the refusal names it.
  MemorySource again(info, pixels);
  EXPECT_NE(Remap(ActiveState(active, 9), again, 1).refusal.find("give -remap nearest or -remap dither"),
            std::string::npos);
}

// The mean OKLab distance between two pictures of colours after a 3 x 3 box
// blur of each: what the eye sees of a dithered area from a little way off.
double BlurredError(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width,
                    int height) {
  const auto blurred = [&](const std::vector<std::uint32_t>& picture, int x, int y) {
    double sum[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const std::uint32_t colour = picture[static_cast<std::size_t>((y + dy) * width + x + dx)];
        for (int c = 0; c < 3; ++c) sum[c] += (colour >> (8 * c)) & 0xFF;
      }
    std::uint32_t colour = 0;
    for (int c = 0; c < 3; ++c) colour |= static_cast<std::uint32_t>(std::lround(sum[c] / 9)) << (8 * c);
    return OklabOf(colour);
  };
  double total = 0;
  int count = 0;
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 1; x + 1 < width; ++x, ++count)
      total += OklabDistance(SquaredDistance(blurred(a, x, y), blurred(b, x, y)));
  return total / count;
}

TEST(Remap, DitherKeepsPaletteColoursAndBeatsNearestOnASmoothGradient) {
  // A coarse cube of 64 colours (the rest repeat it), a smooth gradient over
  // the picture, and a band of palette colours across it.
  Palette cube;
  for (int i = 0; i < 256; ++i)
    SetColour(cube, i, static_cast<std::uint32_t>(i % 4 * 85 | (i / 4 % 4 * 85) << 8 | (i / 16 % 4 * 85) << 16));
  const int width = 96, height = 64;
  std::vector<std::uint32_t> original;
  ByteList rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t colour = static_cast<std::uint32_t>(x * 255 / (width - 1)) |
                             static_cast<std::uint32_t>(y * 255 / (height - 1)) << 8 | 0x600000u;
      if (y >= 30 && y < 34) colour = ColourAt(cube, (x / 3) % 64);
      original.push_back(colour);
      AppendPixel(rgba, colour);
    }
  std::vector<std::uint32_t> shown[2];
  ByteList indices[2];
  for (const ColourRemap remap : {ColourRemap::kNearest, ColourRemap::kDither}) {
    ConversionState state = ActiveState(cube);
    state.remap = remap;
    const std::unique_ptr<PictureSource> source = Truecolour(width, height, rgba);
    const Remapped result = Remap(state, *source, 7);
    ASSERT_EQ(result.refusal, "");
    const int which = remap == ColourRemap::kDither;
    indices[which] = result.indices;
    for (const std::uint8_t index : result.indices) shown[which].push_back(ColourAt(cube, index));
    EXPECT_NE(result.notices.find(remap == ColourRemap::kDither ? "(-remap dither)" : "(-remap nearest)"),
              std::string::npos);
  }
  for (std::size_t p = 0; p < original.size(); ++p) {
    const int exact = FirstIndexOf(cube, original[p]);
    if (exact >= 0) {
      ASSERT_EQ(indices[1][p], exact) << "a palette colour changed by dithering at pixel " << p;
    }
  }
  EXPECT_NE(indices[0], indices[1]);
  const double nearest = BlurredError(original, shown[0], width, height);
  const double dither = BlurredError(original, shown[1], width, height);
  EXPECT_LT(dither, nearest * 0.8) << "nearest " << nearest << ", dither " << dither;
}

// Serpentine: the second row is diffused from right to left, so that it
// comes out as the mirror image of its mirror image diffused alone as a first
// row (left to right). Above it, a row of palette colours gives no error.
TEST(Remap, DitherRunsEveryOtherRowBackwards) {
  Palette cube;
  for (int i = 0; i < 256; ++i)
    SetColour(cube, i, static_cast<std::uint32_t>(i % 4 * 85 | (i / 4 % 4 * 85) << 8 | (i / 16 % 4 * 85) << 16));
  const int width = 50;
  std::vector<std::uint32_t> gradient;
  for (int x = 0; x < width; ++x)
    gradient.push_back(static_cast<std::uint32_t>(x * x / 10 | (200 - 3 * x) << 8 | 0x500000));
  const auto dither = [&](const std::vector<std::vector<std::uint32_t>>& rows) {
    ByteList rgba;
    for (const auto& row : rows)
      for (const std::uint32_t colour : row) AppendPixel(rgba, colour);
    ConversionState state = ActiveState(cube);
    state.remap = ColourRemap::kDither;
    const std::unique_ptr<PictureSource> source = Truecolour(width, static_cast<int>(rows.size()), rgba);
    return Remap(state, *source, 1).indices;
  };
  const std::vector<std::uint32_t> palette_row(static_cast<std::size_t>(width), ColourAt(cube, 5));
  const std::vector<std::uint32_t> mirrored(gradient.rbegin(), gradient.rend());
  const ByteList two_rows = dither({palette_row, gradient});
  ByteList alone = dither({mirrored});
  std::reverse(alone.begin(), alone.end());
  EXPECT_EQ(ByteList(two_rows.begin() + width, two_rows.end()), alone);
  // Not a symmetry of the picture alone: left to right, the row comes out otherwise.
  EXPECT_NE(dither({gradient}), alone);
}

// Through the real binary, on every path a picture takes to DC6: pictures of
// random colours, the transparent index's among them, opaque and transparent
// pixels mixed. The DC6 file leaves exactly the transparent ones transparent.
TEST(OpaquePixels, NeverBecomeTransparentOnAnyPath) {
  const Palette active = DistinctColours();
  const int width = 19, height = 11;
  std::mt19937 random(3);
  for (int round = 0; round < 3; ++round)
    for (const int kind : {6, 3, 33, 34, 35}) {  // RGBA PNG; indexed PNG of another palette, of the same, interlaced, without -pal
      for (const char* remap : {"", "nearest", "dither"}) {
        SCOPED_TRACE(std::to_string(kind) + " -remap " + remap + " round " + std::to_string(round));
        std::vector<std::uint16_t> samples;
        std::vector<bool> clear;
        // An indexed picture's own palette: the active one, or the active one reversed.
        Palette own = active;
        if (kind == 3)
          for (int i = 0; i < 256; ++i) SetColour(own, i, ColourAt(active, 255 - i));
        for (int p = 0; p < width * height; ++p) {
          const bool transparent = random() % 3 == 0;
          clear.push_back(transparent);
          const int index = random() % 4 == 0 ? (kind == 3 ? 255 : 0) : static_cast<int>(random() % 256);
          if (kind == 6) {
            std::uint32_t colour = ColourAt(active, random() % 4 == 0 ? 0 : index);
            if (*remap != '\0' && random() % 5 == 0) colour ^= 0x050505;  // outside the palette
            for (int c = 0; c < 3; ++c) samples.push_back(static_cast<std::uint16_t>((colour >> (8 * c)) & 0xFF));
            samples.push_back(transparent ? 0 : 255);
          } else {
            // Entry 7 of the file is its transparent one.
            samples.push_back(static_cast<std::uint16_t>(transparent ? 7 : index == 7 ? 8 : index));
          }
        }
        fixtures::PngRecipe recipe{width, height, kind == 6 ? 6 : 3, 8, kind == 34, samples, {}, {}};
        if (kind != 6) {
          recipe.plte.assign(own.begin(), own.end());
          recipe.trns.assign(8, 255);
          recipe.trns[7] = 0;
        }
        ScratchFolder folder;
        folder.Write("units.pal", fixtures::PaletteFileOf(active));
        folder.Write("art.png", fixtures::BuildPng(recipe));
        std::vector<std::string> args = {"art.png", "-q", "-transcol", "0"};
        if (kind != 35) args.insert(args.end(), {"-pal", "units.pal"});
        if (*remap != '\0') args.insert(args.end(), {"-remap", remap});
        const testing::RunResult run = folder.Run(args);
        ASSERT_EQ(run.exit_status, 0) << run.output;
        const testing::ReadSprite dc6 = testing::ReadSpriteDc6(folder.Read("art.dc6"));
        ASSERT_EQ(dc6.pixels.size(), 1u);
        for (std::size_t p = 0; p < clear.size(); ++p)
          ASSERT_EQ(dc6.pixels[0][p] == testing::kClear, clear[p]) << "pixel " << p;
      }
    }
}

// An indexed picture whose indices stand, with entries partly transparent:
// refused without -remap; with it, alpha 100 is transparent and 200 opaque,
// on the path read whole (interlaced) and the one read a strip at a time.
TEST(Remap, PartlyTransparentEntriesWhereTheIndicesStand) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    ScratchFolder folder;
    const Palette colours = DistinctColours();
    const ByteList plte(colours.begin(), colours.end());
    folder.Write("art.png",
                 fixtures::BuildPng({4, 1, 3, 8, interlaced, {1, 2, 3, 1}, plte, {255, 255, 100, 200}}));
    const testing::RunResult refused = folder.Run({"art.png"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find("which is partly transparent (alpha 100)"), std::string::npos) << refused.output;
    const testing::RunResult run = folder.Run({"art.png", "-remap", "nearest"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(ImageBuffer{4, 1, Bytes{1, 2, 3, 1}}, true, 2));
  }
}

// Through the binary, on pictures large enough to be matched in bands: two
// converted side by side in the default run give the files and the lines of
// a run of one thread (-j 1), where nothing is matched beside the reading;
// and a picture damaged part-way, its refusal.
TEST(Remap, LargePicturesThroughTheBinaryAsOnOneThread) {
  const Palette active = DistinctColours();
  std::mt19937 random(17);
  const int width = 1024, height = 1100;
  ScratchFolder folders[2];
  for (const char* name : {"a.png", "b.png"}) {
    std::vector<std::uint16_t> samples;
    for (int p = 0; p < width * height; ++p) {
      // Palette colours, colours beside them, the transparent colour opaque, and transparent pixels.
      const int pick = static_cast<int>(random() % 8);
      std::uint32_t colour = ColourAt(active, pick == 0 ? 0 : static_cast<int>(random() % 256));
      if (pick >= 4) colour ^= 0x010203u * static_cast<std::uint32_t>(pick);
      for (int c = 0; c < 3; ++c) samples.push_back(static_cast<std::uint16_t>((colour >> (8 * c)) & 0xFF));
      samples.push_back(pick == 1 ? 0 : 255);
    }
    const ByteList png = fixtures::BuildPng({width, height, 6, 8, false, samples, {}, {}});
    for (const ScratchFolder& folder : folders) folder.Write(name, png);
  }
  std::vector<std::string> args = {"a.png", "b.png", "-pal", "units.pal", "-transcol", "0", "-remap", "nearest"};
  testing::RunResult runs[2];
  for (int j = 0; j < 2; ++j) {
    folders[j].Write("units.pal", fixtures::PaletteFileOf(active));
    if (j == 1) args.insert(args.end(), {"-j", "1"});
    runs[j] = folders[j].Run(args);
    ASSERT_EQ(runs[j].exit_status, 0) << runs[j].output;
  }
  EXPECT_EQ(runs[0].output, runs[1].output);
  EXPECT_NE(runs[0].output.find("pixels took the nearest colours of the palette of units.pal (-remap nearest)"),
            std::string::npos)
      << runs[0].output;
  EXPECT_NE(runs[0].output.find("which the palette of units.pal holds only at the transparent index 0"),
            std::string::npos)
      << runs[0].output;
  for (const char* name : {"a.dc6", "b.dc6"}) EXPECT_EQ(folders[0].Read(name), folders[1].Read(name)) << name;
  // Damaged part-way (a filter type or the deflate data), read in bands and read ahead: the refusal of one
  // thread, nothing written.
  ByteList damaged = folders[0].Read("a.png");
  for (std::size_t at = damaged.size() * 3 / 5, end = at + 5000; at < end; ++at) damaged[at] ^= 0xA5;
  for (const char* remap : {"nearest", "dither"}) {
    SCOPED_TRACE(remap);
    for (int j = 0; j < 2; ++j) {
      folders[j].Write("cut.png", damaged);
      std::vector<std::string> cut = {"cut.png", "-pal", "units.pal", "-transcol", "0", "-remap", remap};
      if (j == 1) cut.insert(cut.end(), {"-j", "1"});
      runs[j] = folders[j].Run(cut);
      EXPECT_EQ(runs[j].exit_status, 1) << runs[j].output;
      EXPECT_FALSE(folders[j].Exists("cut.dc6"));
    }
    EXPECT_EQ(runs[0].output, runs[1].output);
    EXPECT_NE(runs[0].output.find("Bad png file\n"), std::string::npos) << runs[0].output;
  }
}

TEST(Remap, ThroughTheBinary) {
  ScratchFolder folder;
  folder.Write("units.pal", fixtures::PaletteFileOf(DistinctColours()));
  ByteList rgb;
  for (const std::uint32_t colour : {0x123456u, ColourAt(DistinctColours(), 40), 0xFEDCBAu})
    for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>(colour >> (8 * c)));
  folder.Write("art.png", fixtures::BuildPng({3, 1, 2, 8, false, {rgb.begin(), rgb.end()}, {}, {}}));

  const testing::RunResult wrong = folder.Run({"art.png", "-pal", "units.pal", "-remap", "closest"});
  EXPECT_EQ(wrong.exit_status, 1);
  EXPECT_NE(wrong.output.find("Invalid -remap value closest\n"), std::string::npos) << wrong.output;
  EXPECT_FALSE(folder.Exists("art.dc6"));

  // The notice is of pixels that will not come back as they were: it is printed under -q too.
  const testing::RunResult run = folder.Run({"art.png", "-q", "-pal", "units.pal", "-REMAP", "Nearest"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with("2 pixels took the nearest colours of the palette of units.pal (-remap nearest)"))
      << run.output;
  const ImageBuffer expected{3, 1,
                             Bytes{static_cast<std::uint8_t>(NearestByScan(DistinctColours(), 0x123456, -1).index), 40,
                                   static_cast<std::uint8_t>(NearestByScan(DistinctColours(), 0xFEDCBA, -1).index)}};
  EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(expected, false, 0));
}

}  // namespace
}  // namespace tilecast
