// A modder's round trip through the real editors: a sprite's sheet written
// by tilecast, edited by ImageMagick, Pillow or GIMP as a user would, and rebuilt
// with `tilecast walk.json` alone. Each edit ends with exactly the edited
// pixels changed, or with a notice that says what happened.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/pictures.h"
#include "interop/interop_support.h"
#include "palette/colour_match.h"
#include "sprite/sprite_fixtures.h"

namespace tilecast {
namespace {

using testing::ByteList;
using testing::ReadSprite;

std::string Hex(const ByteList& palette, int index) {
  char colour[8];
  std::snprintf(colour, sizeof colour, "%02x%02x%02x", palette[3 * index], palette[3 * index + 1],
                palette[3 * index + 2]);
  return colour;
}

// Two directions of three frames at assorted offsets, painted in indices 1 to 150.
ByteList WalkSprite() {
  testing::SpriteTestFile sprite;
  sprite.directions = 2;
  sprite.frames = 3;
  for (int i = 0; i < 6; ++i) {
    testing::SpriteTestFrame f = testing::RandomFrame(9 + i, 12 - i, 2 * i - 6, i % 3, static_cast<std::uint32_t>(i));
    for (int& p : f.pixels)
      if (p != testing::kClear) p = 1 + p % 150;
    sprite.blocks.push_back(f);
  }
  return testing::BuildSpriteDc6(sprite);
}

class RoundTripInterop : public ::testing::Test {
 protected:
  // Skipped, visibly, where the editor is not installed.
  bool Has(const std::string& peer) {
    return folder_.RunProgram({"/usr/bin/python3", testing::kPeers, "available", peer}).exit_status == 0;
  }

  // walk.dc6 (kept as original.dc6) to its sheet and manifest, with the palette units.pal.
  void WriteSheet(const ByteList& dc6, const ByteList& palette, const std::vector<std::string>& options) {
    original_ = dc6;
    folder_.Write("walk.dc6", dc6);
    folder_.Write("units.pal", fixtures::PaletteFileOf(palette));
    std::vector<std::string> args = {"walk.dc6", "-sheet", "-pal", "units.pal"};
    args.insert(args.end(), options.begin(), options.end());
    const testing::RunResult run = folder_.Run(args);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const ByteList text = folder_.Read("walk.json");
    manifest_ = nlohmann::json::parse(std::string(text.begin(), text.end()));
  }

  void Peer(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"/usr/bin/python3", testing::kPeers};
    args.insert(args.end(), command.begin(), command.end());
    const testing::RunResult run = folder_.RunProgram(args);
    ASSERT_EQ(run.exit_status, 0) << run.output;
  }

  // Frame 0's top-left pixel on the sheet.
  std::pair<int, int> FirstFramePixel() const { return {manifest_["frames"][0]["x"], manifest_["frames"][0]["y"]}; }

  // The original sprite with frame 0's top-left pixel set to `index`.
  ReadSprite OriginalWithFirstPixel(int index) const {
    ReadSprite sprite = testing::ReadSpriteDc6(original_);
    sprite.pixels[0][0] = index;
    return sprite;
  }

  ReadSprite Rebuilt() const { return testing::ReadSpriteDc6(folder_.Read("walk.dc6")); }

  void ExpectRgbaSheetKeepsOpaquePixelsOfTheTransparentColour(const std::string& peer);
  void ExpectABlackLineStaysVisible(const std::string& peer);

  testing::ScratchFolder folder_;
  ByteList original_;
  nlohmann::json manifest_;
};

// ImageMagick writes its own palette order; the manifest's palette matches the
// colours back without -pal. The sheet given in place of its manifest rebuilds the same.
TEST_F(RoundTripInterop, ImageMagickReorderedSheetRebuildsWithoutPal) {
  if (!Has("imagemagick")) GTEST_SKIP() << "ImageMagick unavailable";
  const ByteList palette = testing::ColourfulPalette();
  WriteSheet(WalkSprite(), palette, {});
  const auto [x, y] = FirstFramePixel();
  Peer({"draw", "imagemagick", "walk.pcx", "edited.pcx", "palette", std::to_string(x), std::to_string(y),
        std::to_string(x), std::to_string(y), Hex(palette, 200)});
  const ByteList sheet = folder_.Read("walk.pcx");
  ASSERT_NE(folder_.Read("edited.pcx"), sheet);
  std::filesystem::rename(folder_ / "edited.pcx", folder_ / "walk.pcx");
  for (const std::string input : {"walk.json", "walk.pcx"}) {
    SCOPED_TRACE(input);
    const testing::RunResult run = folder_.Run({input});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(testing::SpriteDifference(OriginalWithFirstPixel(200), Rebuilt()), "");
  }
}

// ImageMagick saves a paletted PCX it has drawn on as 32-bit colour: read as
// colours, matched to the manifest's palette.
TEST_F(RoundTripInterop, ImageMagickThirtyTwoBitSheetRebuilds) {
  if (!Has("imagemagick")) GTEST_SKIP() << "ImageMagick unavailable";
  const ByteList palette = testing::ColourfulPalette();
  WriteSheet(WalkSprite(), palette, {});
  const auto [x, y] = FirstFramePixel();
  Peer({"draw", "imagemagick", "walk.pcx", "edited.pcx", "as-is", std::to_string(x), std::to_string(y),
        std::to_string(x), std::to_string(y), Hex(palette, 200)});
  const ByteList edited = folder_.Read("edited.pcx");
  ASSERT_EQ(edited[65], 4) << "ImageMagick wrote another kind of PCX: this test shows nothing";
  std::filesystem::rename(folder_ / "edited.pcx", folder_ / "walk.pcx");
  const testing::RunResult run = folder_.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(testing::SpriteDifference(OriginalWithFirstPixel(200), Rebuilt()), "");
}

// A guide line down the first gutter, in a colour the palette lacks: left out with a notice, never refused.
TEST_F(RoundTripInterop, AGuideLineInTheGutterIsLeftOut) {
  if (!Has("imagemagick")) GTEST_SKIP() << "ImageMagick unavailable";
  ByteList palette = testing::ColourfulPalette();
  WriteSheet(WalkSprite(), palette, {});
  const int gutter_x = manifest_["cell"]["width"];
  std::uint32_t foreign = 0x123456;
  while (FirstIndexOf(fixtures::ColoursOfPaletteFile(fixtures::PaletteFileOf(palette)), foreign) >= 0) ++foreign;
  char colour[16];
  std::snprintf(colour, sizeof colour, "%02x%02x%02x", foreign & 0xFF, (foreign >> 8) & 0xFF, foreign >> 16);
  Peer({"draw", "imagemagick", "walk.pcx", "edited.pcx", "palette", std::to_string(gutter_x), "0",
        std::to_string(gutter_x), "5", colour});
  std::filesystem::rename(folder_ / "edited.pcx", folder_ / "walk.pcx");
  const testing::RunResult run = folder_.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("6 pixels of the sheet lie outside every frame's rectangle and are left out, the first "
                            "at x " +
                            std::to_string(gutter_x) + ", y 0, in a gutter between the cells\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder_.Read("walk.dc6"), original_);
}

// Index 16 has the colour of the transparent index 0; the editor saves the PNG
// sheet as RGBA. Opaque pixels of that colour keep index 16, with the sprite's
// DC6 file beside the manifest and without it.
void RoundTripInterop::ExpectRgbaSheetKeepsOpaquePixelsOfTheTransparentColour(const std::string& peer) {
  ByteList palette = testing::ColourfulPalette();
  std::copy_n(palette.begin(), 3, palette.begin() + 3 * 16);
  testing::SpriteTestFile sprite;
  sprite.frames = 2;
  for (int i = 0; i < 2; ++i) {
    testing::SpriteTestFrame f = testing::RandomFrame(10, 8, i * 4 - 5, 1, static_cast<std::uint32_t>(i + 9), 0);
    for (std::size_t p = 0; p < f.pixels.size(); p += 3)
      if (f.pixels[p] != testing::kClear) f.pixels[p] = 16;
    sprite.blocks.push_back(f);
  }
  WriteSheet(testing::BuildSpriteDc6(sprite), palette, {"-png", "-transcol", "0"});
  ASSERT_EQ(manifest_["transcol"], 0);
  const auto [x, y] = FirstFramePixel();
  Peer({"paint_rgba", peer, "walk.png", "edited.png", std::to_string(x), std::to_string(y), Hex(palette, 200)});
  const ByteList edited = folder_.Read("edited.png");
  ASSERT_EQ(edited[25], 6) << peer << " saved another kind of PNG than RGBA: this test shows nothing";
  std::filesystem::rename(folder_ / "edited.png", folder_ / "walk.png");
  for (const bool source_beside : {true, false}) {
    SCOPED_TRACE(source_beside ? "the DC6 file beside" : "no DC6 file beside");
    if (!source_beside) std::filesystem::remove(folder_ / "walk.dc6");
    const testing::RunResult run = folder_.Run({"walk.json"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(testing::SpriteDifference(OriginalWithFirstPixel(200), Rebuilt()), "");
  }
}

TEST_F(RoundTripInterop, PillowRgbaSheetKeepsOpaquePixelsOfTheTransparentColour) {
  if (!Has("pillow")) GTEST_SKIP() << "Pillow unavailable";
  ExpectRgbaSheetKeepsOpaquePixelsOfTheTransparentColour("pillow");
}

TEST_F(RoundTripInterop, GimpRgbaSheetKeepsOpaquePixelsOfTheTransparentColour) {
  if (!Has("gimp")) GTEST_SKIP() << "GIMP unavailable";
  ExpectRgbaSheetKeepsOpaquePixelsOfTheTransparentColour("gimp");
}

// Black, the colour of the transparent index 0 and of no other index, drawn
// as a line across two frames of the sheet: the editor marks the line's
// pixels opaque, so they take the nearest other colour, and a notice says so.
void RoundTripInterop::ExpectABlackLineStaysVisible(const std::string& peer) {
  ByteList palette = testing::ColourfulPalette();
  std::fill_n(palette.begin(), 3, 0);  // index 0 black; no other index is
  WriteSheet(WalkSprite(), palette, {"-png", "-transcol", "0"});
  ASSERT_EQ(manifest_["transcol"], 0);
  ReadSprite expected = testing::ReadSpriteDc6(original_);
  const Palette colours = fixtures::ColoursOfPaletteFile(fixtures::PaletteFileOf(palette));
  const int nearest = NearestByScan(colours, 0, 0).index;
  std::string source = "walk.png";
  int drawn = 0;
  for (const int frame : {0, 2}) {  // direction 0, frames 0 and 2: row 1 of each, end to end
    const nlohmann::json& f = manifest_["frames"][frame];
    const int x = f["x"], y = f["y"], width = f["width"];
    Peer({"draw_line", peer, source, "edited-" + std::to_string(frame) + ".png", std::to_string(x),
          std::to_string(y + 1), std::to_string(x + width - 1), std::to_string(y + 1), "000000"});
    source = "edited-" + std::to_string(frame) + ".png";
    for (int i = 0; i < width; ++i) expected.pixels[static_cast<std::size_t>(frame)][static_cast<std::size_t>(width + i)] = nearest;
    drawn += width;
  }
  std::filesystem::rename(folder_ / source, folder_ / "walk.png");
  // -q silences progress, not the notice of pixels that will not come back as they were.
  const testing::RunResult run = folder_.Run({"walk.json", "-q"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(testing::SpriteDifference(expected, Rebuilt()), "");
  char notice[300];
  std::snprintf(notice, sizeof notice,
                "%d pixels are opaque in 0,0,0 (red, green, blue), which the palette of walk.json holds only at the "
                "transparent index 0: they took index %d (%d,%d,%d), the nearest other colour, in direction 0 frame 0, "
                "direction 0 frame 2\n",
                drawn, nearest, colours[3 * nearest], colours[3 * nearest + 1], colours[3 * nearest + 2]);
  EXPECT_EQ(run.output, notice);
}

TEST_F(RoundTripInterop, PillowBlackLineStaysVisible) {
  if (!Has("pillow")) GTEST_SKIP() << "Pillow unavailable";
  ExpectABlackLineStaysVisible("pillow");
}

TEST_F(RoundTripInterop, GimpBlackLineStaysVisible) {
  if (!Has("gimp")) GTEST_SKIP() << "GIMP unavailable";
  ExpectABlackLineStaysVisible("gimp");
}

// GIMP, made to regenerate the palette after an edit in RGB, writes the
// sheet's colours in an order of its own; the manifest's palette matches them
// back without -pal.
TEST_F(RoundTripInterop, GimpRepalettedSheetRebuildsWithoutPal) {
  if (!Has("gimp")) GTEST_SKIP() << "GIMP unavailable";
  const ByteList palette = testing::ColourfulPalette();
  WriteSheet(WalkSprite(), palette, {});
  const auto [x, y] = FirstFramePixel();
  Peer({"repalette", "gimp", "walk.pcx", "edited.pcx", std::to_string(x), std::to_string(y), Hex(palette, 200)});
  const ByteList sheet = folder_.Read("walk.pcx");
  const ByteList edited = folder_.Read("edited.pcx");
  ASSERT_NE(ByteList(edited.end() - 768, edited.end()), ByteList(sheet.end() - 768, sheet.end()))
      << "GIMP kept the palette's order: this test shows nothing";
  std::filesystem::rename(folder_ / "edited.pcx", folder_ / "walk.pcx");
  const testing::RunResult run = folder_.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(testing::SpriteDifference(OriginalWithFirstPixel(200), Rebuilt()), "");
}

// Offsets too far apart for one origin: the compact layout, which ImageMagick opens.
TEST_F(RoundTripInterop, AFarOffsetGivesASheetEditorsOpen) {
  if (!Has("imagemagick")) GTEST_SKIP() << "ImageMagick unavailable";
  testing::SpriteTestFile sprite;
  sprite.frames = 2;
  sprite.blocks = {testing::RandomFrame(20, 30, 0, 0, 1), testing::RandomFrame(20, 30, -70000, 0, 2)};
  WriteSheet(testing::BuildSpriteDc6(sprite), testing::ColourfulPalette(), {"-png"});
  const testing::RunResult size = folder_.RunProgram({"identify", "-format", "%w %h", "walk.png"});
  ASSERT_EQ(size.exit_status, 0) << size.output;
  EXPECT_EQ(size.output, "41 30");
  const testing::RunResult run = folder_.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder_.Read("walk.dc6"), original_);
}

}  // namespace
}  // namespace tilecast
