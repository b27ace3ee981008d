// Aseprite sprite-sheet exports as manifests, through the real binary: the
// json-hash and json-array forms, indexed and RGBA sheets, with and without a
// pivot slice, become DC6 files with the frames and offsets the export
// describes; such a DC6 file comes back the same through -sheet; faults are
// named with their frame and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/aseprite_fixtures.h"
#include "fixtures/pictures.h"
#include "sprite/sprite_fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::AsepriteCel;
using fixtures::AsepriteData;
using fixtures::AsepriteSheet;
using fixtures::AsepriteSprite;
using testing::ByteList;
using testing::ErrorReport;
using testing::kClear;
using testing::ScratchFolder;

constexpr int kTransparent = 0;  // the sheet's transparent index; no visible pixel uses it

// Four directions of six frames on a 40 x 50 canvas, each trimmed to a rectangle of its own.
AsepriteSprite Walk(bool tagged = true) {
  AsepriteSprite sprite;
  sprite.canvas_width = 40;
  sprite.canvas_height = 50;
  sprite.tags = tagged ? 4 : 0;
  for (int i = 0; i < 24; ++i) {
    AsepriteCel cel;
    cel.x = 3 + i % 7;
    cel.y = 10 + i % 5;
    cel.width = 8 + i % 9;
    cel.height = 20 + i % 11;
    for (int p = 0; p < cel.width * cel.height; ++p)
      cel.pixels.push_back(p % 13 == 0 ? kClear : 1 + (p * 7 + i * 31) % 255);
    sprite.cels.push_back(cel);
  }
  return sprite;
}

// The DC6 file the export describes: the anchor's column and row are the origin's.
testing::ReadSprite Expected(const AsepriteSprite& sprite, int anchor_x, int anchor_y) {
  testing::ReadSprite expected;
  const int directions = sprite.tags == 0 ? 1 : sprite.tags;
  const int frames = static_cast<int>(sprite.cels.size()) / directions;
  expected.header = {6, 1, 0, 0xEEEEEEEE, directions, frames};
  for (const AsepriteCel& cel : sprite.cels) {
    expected.blocks.push_back({0, cel.width, cel.height, cel.x - anchor_x, cel.y + cel.height - 1 - anchor_y, 0});
    expected.pixels.push_back(cel.pixels);
  }
  return expected;
}

struct Export {
  AsepriteData data;
  AsepriteSheet sheet;
  bool pivot;
  std::string name;
};

class AsepriteExports : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("units.pal", fixtures::PaletteFileOf(fixtures::DistinctColours())); }

  void WriteExport(const AsepriteSprite& sprite, AsepriteData data, AsepriteSheet sheet) {
    const fixtures::AsepriteExport files =
        fixtures::BuildAsepriteExport(sprite, data, sheet, fixtures::DistinctColours(), kTransparent, "walk.png");
    folder_.WriteText("walk.json", files.json);
    folder_.Write("walk.png", files.sheet);
  }

  testing::RunResult Rebuild(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"walk.json", "-pal", "units.pal"};
    args.insert(args.end(), options.begin(), options.end());
    return folder_.Run(args);
  }

  ScratchFolder folder_;
};

TEST_F(AsepriteExports, EveryFormBuildsTheFramesAndOffsetsItDescribes) {
  const Export forms[] = {
      {AsepriteData::kHash, AsepriteSheet::kIndexed, false, "hash, indexed"},
      {AsepriteData::kArray, AsepriteSheet::kIndexed, false, "array, indexed"},
      {AsepriteData::kHash, AsepriteSheet::kRgba, false, "hash, RGBA"},
      {AsepriteData::kArray, AsepriteSheet::kRgba, true, "array, RGBA, pivot"},
      {AsepriteData::kHash, AsepriteSheet::kIndexed, true, "hash, indexed, pivot"},
  };
  for (const Export& form : forms) {
    SCOPED_TRACE(form.name);
    AsepriteSprite sprite = Walk();
    if (form.pivot) sprite.pivot = std::pair{17, 44};
    WriteExport(sprite, form.data, form.sheet);
    const testing::RunResult run = Rebuild();
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("Directions:4 Frames:6\nWrote walk.dc6....\n"), std::string::npos) << run.output;
    // Without a pivot the origin is the bottom row's centre: column 20, row 49.
    const testing::ReadSprite expected = form.pivot ? Expected(sprite, 17, 44) : Expected(sprite, 20, 49);
    EXPECT_EQ(testing::SpriteDifference(expected, testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "");
  }
}

TEST_F(AsepriteExports, TheAnchorOptionStandsInForAMissingPivotOnly) {
  AsepriteSprite sprite = Walk(false);
  WriteExport(sprite, AsepriteData::kArray, AsepriteSheet::kIndexed);
  ASSERT_EQ(Rebuild({"-anchor", "5,-3"}).exit_status, 0);
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 5, -3), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "")
      << "no tags: one direction of every frame, in order";
  sprite.pivot = std::pair{30, 2};
  WriteExport(sprite, AsepriteData::kArray, AsepriteSheet::kIndexed);
  ASSERT_EQ(Rebuild({"-anchor", "5,-3"}).exit_status, 0);
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 30, 2), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "");
}

TEST_F(AsepriteExports, ATranscolOutsideTheIndicesNamesNoIndex) {
  // As everywhere else, -transcol 300 names no index: not 44, its low byte, which the frames paint with.
  const AsepriteSprite sprite = Walk();
  WriteExport(sprite, AsepriteData::kHash, AsepriteSheet::kIndexed);
  for (const char* value : {"300", "-212"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(Rebuild({"-transcol", value}).exit_status, 0);
    EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 20, 49), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "");
  }
}

TEST_F(AsepriteExports, ABuiltSpriteComesBackThroughItsOwnSheet) {
  const AsepriteSprite sprite = Walk();
  WriteExport(sprite, AsepriteData::kHash, AsepriteSheet::kRgba);
  ASSERT_EQ(Rebuild().exit_status, 0);
  std::filesystem::rename(folder_ / "walk.dc6", folder_ / "built.dc6");
  const ByteList built = folder_.Read("built.dc6");
  ASSERT_EQ(folder_.Run({"built.dc6", "-sheet", "-pal", "units.pal"}).exit_status, 0);
  std::filesystem::remove(folder_ / "built.dc6");
  const testing::RunResult again = folder_.Run({"built.json", "-pal", "units.pal"});
  ASSERT_EQ(again.exit_status, 0) << again.output;
  EXPECT_EQ(testing::SpriteDifference(testing::ReadSpriteDc6(built), testing::ReadSpriteDc6(folder_.Read("built.dc6"))),
            "");
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 20, 49), testing::ReadSpriteDc6(built)), "");
}

TEST_F(AsepriteExports, FaultsAreNamedWithTheirFrameAndNothingIsWritten) {
  const struct {
    std::string name;
    std::string from;  // a piece of the export's JSON ...
    std::string to;    // ... and what it becomes
    std::string message;
  } cases[] = {
      {"a rotated frame", "\"rotated\":false,\"trimmed\":true,\"spriteSourceSize\":{\"x\":5,",
       "\"rotated\":true,\"trimmed\":true,\"spriteSourceSize\":{\"x\":5,",
       "walk.json: frame 2: the frame is rotated on the sheet: export the sheet without rotating frames\n"},
      {"tags of unequal length", "\"from\":6,\"to\":11", "\"from\":6,\"to\":10",
       "walk.json: tag 1: \"direction 1\" holds 5 frames, tag 0 \"direction 0\" 6: every direction of a DC6 file "
       "has as many frames\n"},
      {"a tag past the last frame", "\"from\":18,\"to\":23", "\"from\":18,\"to\":24",
       "walk.json: tag 3: field \"to\" must be a whole number from 0 to 23\n"},
      {"another scale", "\"scale\":\"1\"", "\"scale\":\"2\"",
       "walk.json: meta: field \"scale\" must be \"1\": export the sheet at the sprite's own size\n"},
      {"a frame without its rectangle", "\"walk 4.aseprite\": {\"frame\":",
       "\"walk 4.aseprite\": {\"frame_\":",
       "walk.json: frame 4: field \"frame\" is missing\n"},
      {"a sheet outside the folder", "\"image\":\"walk.png\"", "\"image\":\"../walk.png\"",
       "walk.json: meta: field \"image\" must name a file in the manifest's folder or below it, without \"..\": "
       "../walk.png\n"},
      {"a rectangle outside the sheet", "\"frame\":{\"x\":0,\"y\":0,", "\"frame\":{\"x\":5000,\"y\":0,", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::AsepriteExport files = fixtures::BuildAsepriteExport(
        Walk(), AsepriteData::kHash, AsepriteSheet::kIndexed, fixtures::DistinctColours(), kTransparent, "walk.png");
    std::string json = files.json;
    const std::size_t at = json.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    json.replace(at, c.from.size(), c.to);
    folder_.WriteText("walk.json", json);
    folder_.Write("walk.png", files.sheet);
    const testing::RunResult run = Rebuild();
    EXPECT_EQ(run.exit_status, 1);
    const std::string message =
        c.message.empty() ? "walk.json: frame 0: rectangle 5000,0 8x20 lies outside the " : c.message;
    EXPECT_NE(run.output.find("************ ERROR ************\n" + message), std::string::npos) << run.output;
    EXPECT_FALSE(folder_.Exists("walk.dc6"));
  }
}

}  // namespace
}  // namespace tilecast
