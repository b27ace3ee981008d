// Aseprite sprite-sheet exports as manifests, through the real binary: the
// json-hash and json-array forms, indexed and RGBA sheets, with and without a
// pivot slice, become DC6 files with the frames and offsets the export
// describes; such a DC6 file comes back the same through -sheet; faults are
// named with their frame and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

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
  // Rectangles stay inside the 40 x 50 canvas: columns reach at most 9 + 16 = 25 and rows 14 + 30
  // = 44. Position and size cycle with different periods (7, 5, 9 and 11), so frames taken in the
  // wrong order give other offsets or sizes.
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
    // Painted values are 1 + something modulo 255, so 1 to 255 and never kTransparent. Every 13th
    // pixel is clear, starting with the top left one. The frame number shifts the colours by 31:
    // pixel 1 is 8 in frame 0 and 39 in frame 1.
    for (int p = 0; p < cel.width * cel.height; ++p)
      cel.pixels.push_back(p % 13 == 0 ? kClear : 1 + (p * 7 + i * 31) % 255);
    sprite.cels.push_back(cel);
  }
  return sprite;
}

// The DC6 file the export describes: the anchor's column and row are the origin's.
testing::ReadSprite Expected(const AsepriteSprite& sprite, int anchor_x, int anchor_y) {
  testing::ReadSprite expected;
  // Without tags all frames make one direction. The 24 cels of Walk thus give 4 directions of 6
  // frames, or 1 of 24; the division needs the cel count to be a multiple of the tags.
  const int directions = sprite.tags == 0 ? 1 : sprite.tags;
  const int frames = static_cast<int>(sprite.cels.size()) / directions;
  expected.header = {6, 1, 0, 0xEEEEEEEE, directions, frames};
  for (const AsepriteCel& cel : sprite.cels) {
    // The vertical offset is that of the frame's bottom row, not its top. Frame 0 of Walk lies at
    // 3,10 and is 8 x 20, so with the anchor 20,49 its offsets are 3 - 20 = -17 and 10 + 20 - 1 -
    // 49 = -20.
    expected.blocks.push_back({0, cel.width, cel.height, cel.x - anchor_x, cel.y + cel.height - 1 - anchor_y, 0});
    expected.pixels.push_back(cel.pixels);
  }
  return expected;
}

struct Export {
  AsepriteData data;
  AsepriteSheet sheet;
  // Set, the sprite is given a pivot before the export is built, and the expected offsets are
  // counted from it.
  bool pivot;
  std::string name;
};

// GoogleTest makes a new fixture object for each test, so files are shared between the runs inside
// one test but not between tests. Tests write an export first and then call Rebuild, which expects
// walk.json in the folder.
class AsepriteExports : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("units.pal", fixtures::PaletteFileOf(fixtures::DistinctColours())); }

  // Writes both files under fixed names, replacing an export written earlier in the same test, so
  // that the JSON and its sheet stay a matching pair.
  void WriteExport(const AsepriteSprite& sprite, AsepriteData data, AsepriteSheet sheet) {
    const fixtures::AsepriteExport files =
        fixtures::BuildAsepriteExport(sprite, data, sheet, fixtures::DistinctColours(), kTransparent, "walk.png");
    folder_.WriteText("walk.json", files.json);
    folder_.Write("walk.png", files.sheet);
  }

  // Extra options go after the manifest and the palette. The exit status is left to the caller,
  // since some tests expect a refusal.
  testing::RunResult Rebuild(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"walk.json", "-pal", "units.pal"};
    args.insert(args.end(), options.begin(), options.end());
    return folder_.Run(args);
  }

  ScratchFolder folder_;
};

TEST_F(AsepriteExports, EveryFormBuildsTheFramesAndOffsetsItDescribes) {
  // Five of the eight combinations: both data forms and both sheet kinds occur with a pivot and
  // without one.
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
    // This pivot differs from the default origin 20,49 in both axes, so a pivot that was ignored
    // would shift the offsets of all frames by 3 and 5.
    if (form.pivot) sprite.pivot = std::pair{17, 44};
    WriteExport(sprite, form.data, form.sheet);
    const testing::RunResult run = Rebuild();
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find("Directions:4 Frames:6\nWrote walk.dc6....\n"), std::string::npos) << run.output;
    // Without a pivot the origin is the bottom row's centre: column 20, row 49.
    const testing::ReadSprite expected = form.pivot ? Expected(sprite, 17, 44) : Expected(sprite, 20, 49);
    // SpriteDifference gives a text, empty when the two agree, so a failure prints what differs.
    EXPECT_EQ(testing::SpriteDifference(expected, testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "");
  }
}

TEST_F(AsepriteExports, TheAnchorOptionStandsInForAMissingPivotOnly) {
  AsepriteSprite sprite = Walk(false);
  WriteExport(sprite, AsepriteData::kArray, AsepriteSheet::kIndexed);
  // The anchor may lie outside the canvas: row -3 is above it. Frame 0 then gets the offsets 3 - 5
  // = -2 and 10 + 20 - 1 + 3 = 32.
  ASSERT_EQ(Rebuild({"-anchor", "5,-3"}).exit_status, 0);
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 5, -3), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "")
      << "no tags: one direction of every frame, in order";
  // The same option is given again, now against a pivot in the export. The pivot must win: frame 0
  // moves to 3 - 30 = -27 and 29 - 2 = 27.
  sprite.pivot = std::pair{30, 2};
  WriteExport(sprite, AsepriteData::kArray, AsepriteSheet::kIndexed);
  ASSERT_EQ(Rebuild({"-anchor", "5,-3"}).exit_status, 0);
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 30, 2), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))), "");
}

TEST_F(AsepriteExports, ATranscolOutsideTheIndicesNamesNoIndex) {
  // As everywhere else, -transcol 300 names no index: not 44, its low byte, which the frames paint with.
  const AsepriteSprite sprite = Walk();
  WriteExport(sprite, AsepriteData::kHash, AsepriteSheet::kIndexed);
  // Both values have the low byte 44: 300 - 256 and -212 + 256. Index 44 does occur in the frames,
  // for instance at pixel 79 of frame 0 (1 + 553 % 255), so cutting the value to a byte would turn
  // painted pixels clear.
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
  // Renamed so that -sheet writes built.json. Under the old name it would have to replace
  // walk.json, the Aseprite export, which the program refuses to do.
  std::filesystem::rename(folder_ / "walk.dc6", folder_ / "built.dc6");
  // The bytes are kept in memory because the file is removed before the rebuild; the built.dc6
  // read at the end can then only come from built.json.
  const ByteList built = folder_.Read("built.dc6");
  ASSERT_EQ(folder_.Run({"built.dc6", "-sheet", "-pal", "units.pal"}).exit_status, 0);
  std::filesystem::remove(folder_ / "built.dc6");
  const testing::RunResult again = folder_.Run({"built.json", "-pal", "units.pal"});
  ASSERT_EQ(again.exit_status, 0) << again.output;
  EXPECT_EQ(testing::SpriteDifference(testing::ReadSpriteDc6(built), testing::ReadSpriteDc6(folder_.Read("built.dc6"))),
            "");
  // Comparing the two builds alone would pass if both were wrong in the same way, so the first is
  // also held against the export itself.
  EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 20, 49), testing::ReadSpriteDc6(built)), "");
}

TEST_F(AsepriteExports, FaultsAreNamedWithTheirFrameAndNothingIsWritten) {
  // Each case edits the JSON as text, so the pieces must match the export's spelling exactly. An
  // empty message stands for the one about a rectangle outside the sheet, which is put in below.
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
       "walk.json: tag 1: \"direction 1\" plays 5 frames, tag 0 \"direction 0\" 6 frames: every direction of a DC6 "
       "file has as many; convert one tag with -tag NAME, or each to a file of its own with -split-tags\n"},
      {"a tag past the last frame", "\"from\":18,\"to\":23", "\"from\":18,\"to\":24",
       "walk.json: tag 3: field \"to\" must be a whole number from 0 to 23\n"},
      {"another scale", "\"scale\":\"1\"", "\"scale\":\"2\"",
       "walk.json: meta: field \"scale\" must be \"1\": export the sheet at the sprite's own size\n"},
      {"a frame without its rectangle", "\"walk 4.aseprite\": {\"frame\":",
       "\"walk 4.aseprite\": {\"frame_\":",
       "walk.json: frame 4: field \"frame\" is missing\n"},
      {"a sheet named by nothing", "\"image\":\"walk.png\"", "\"image\":\"C:\\\\\"",
       "walk.json: meta: field \"image\" must name the sheet's file\n"},
      {"a rectangle outside the sheet", "\"frame\":{\"x\":0,\"y\":0,", "\"frame\":{\"x\":5000,\"y\":0,", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::AsepriteExport files = fixtures::BuildAsepriteExport(
        Walk(), AsepriteData::kHash, AsepriteSheet::kIndexed, fixtures::DistinctColours(), kTransparent, "walk.png");
    std::string json = files.json;
    // The first match is the one changed, and this decides the frame named in the message: a
    // source x of 5 is 3 + i % 7, first reached at frame 2.
    const std::size_t at = json.find(c.from);
    // Stops the case if the export no longer contains the piece; replace would otherwise throw on
    // npos.
    ASSERT_NE(at, std::string::npos) << c.from;
    json.replace(at, c.from.size(), c.to);
    folder_.WriteText("walk.json", json);
    folder_.Write("walk.png", files.sheet);
    const testing::RunResult run = Rebuild();
    EXPECT_EQ(run.exit_status, 1);
    // Frame 0 is 8x20, from 8 + 0 % 9 and 20 + 0 % 11. The text is matched up to the point where
    // the sheet is described.
    const std::string message =
        c.message.empty() ? "walk.json: frame 0: rectangle 5000,0 8x20 lies outside the " : c.message;
    // The message is joined to the banner, so it must be the first thing reported after it.
    EXPECT_NE(run.output.find("************ ERROR ************\n" + message), std::string::npos) << run.output;
    // The folder is shared by all cases and none may build, so a DC6 file written by one would
    // fail here.
    EXPECT_FALSE(folder_.Exists("walk.dc6"));
  }
}


// The export's JSON, edited by `edit`, beside its sheet.
void WriteEditedExport(const ScratchFolder& folder, const AsepriteSprite& sprite,
                       const std::function<void(nlohmann::ordered_json&)>& edit) {
  // The array form is used so that edits can reach a frame by its number, as in json["frames"][1];
  // in the hash form frames are found by name.
  const fixtures::AsepriteExport files = fixtures::BuildAsepriteExport(
      sprite, AsepriteData::kArray, AsepriteSheet::kIndexed, fixtures::DistinctColours(), kTransparent, "walk.png");
  // The ordered type keeps the members in the order of the export when they are dumped again.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(files.json);
  edit(json);
  folder.WriteText("walk.json", json.dump(1));
  folder.Write("walk.png", files.sheet);
}

TEST_F(AsepriteExports, TheSheetIsReadBesideTheJsonWhateverPathItsImageNames) {
  const struct {
    const char* image;  // nullptr: no meta.image
    // A null line means that the program must say nothing about where the sheet is read from.
    const char* line;
  } cases[] = {
      {"walk.png", nullptr},
      {"sheets/walk.png", "walk.json: its meta.image names sheets/walk.png: the sheet is read as walk.png beside it\n"},
      {"C:\\Users\\me\\walk.png", "walk.json: its meta.image names C:\\Users\\me\\walk.png: the sheet is read as walk.png"},
      {"/home/me/walk.png", "the sheet is read as walk.png beside it"},
      {"../walk.png", "the sheet is read as walk.png beside it"},
      {nullptr, "walk.json: its meta.image is missing: the sheet is read as walk.png beside it\n"},
  };
  const AsepriteSprite sprite = Walk();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image == nullptr ? "no image" : c.image);
    // A folder for each case, so that no DC6 file of an earlier case can be taken for this one's.
    // The palette has to be written again, as SetUp put it in folder_ only.
    ScratchFolder folder;
    folder.Write("units.pal", fixtures::PaletteFileOf(fixtures::DistinctColours()));
    WriteEditedExport(folder, sprite, [&](nlohmann::ordered_json& json) {
      if (c.image == nullptr)
        json["meta"].erase("image");
      else
        json["meta"]["image"] = c.image;
    });
    const testing::RunResult run = folder.Run({"walk.json", "-pal", "units.pal"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // With no line expected, the search is for the words that end the notice, so any form of it
    // would be found and fail the case.
    const bool said = run.output.find(c.line != nullptr ? c.line : "beside it") != std::string::npos;
    EXPECT_EQ(said, c.line != nullptr) << run.output;
    EXPECT_EQ(testing::SpriteDifference(Expected(sprite, 20, 49), testing::ReadSpriteDc6(folder.Read("walk.dc6"))), "");
  }
}

TEST_F(AsepriteExports, InnerPaddingAndExtrudeLeaveTheCentredArea) {
  AsepriteSprite sprite = Walk(false);
  sprite.cels.resize(2);
  // The second frame's rectangle taken for padding 1 all round: its inner area is the frame.
  WriteEditedExport(folder_, sprite, [](nlohmann::ordered_json& json) {
    // The edit changes the source rectangle but not the one on the sheet. Frame 1 is 9 x 21 at
    // 4,11; its source becomes 7 x 19 at 5,12, which leaves one pixel on all four sides.
    nlohmann::ordered_json& source = json["frames"][1]["spriteSourceSize"];
    source["x"] = source["x"].get<int>() + 1;
    source["y"] = source["y"].get<int>() + 1;
    source["w"] = source["w"].get<int>() - 2;
    source["h"] = source["h"].get<int>() - 2;
  });
  const testing::RunResult run = Rebuild();
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const testing::ReadSprite read = testing::ReadSpriteDc6(folder_.Read("walk.dc6"));
  const AsepriteCel& cel = sprite.cels[1];
  // A block holds width, height and x offset at places 1 to 3, as in Expected: here 7, 19 and 4 +
  // 1 - 20 = -15.
  EXPECT_EQ(read.blocks[1][1], cel.width - 2);
  EXPECT_EQ(read.blocks[1][2], cel.height - 2);
  EXPECT_EQ(read.blocks[1][3], cel.x + 1 - 20);
  // With a width of 9 this is pixel 10, second row and second column, of value 1 + (70 + 31) % 255
  // = 102. Pixel 0, the corner of the uncut frame, is clear.
  EXPECT_EQ(read.pixels[1][0], cel.pixels[static_cast<std::size_t>(cel.width + 1)]) << "the pixel at 1,1";
  // Margins that differ are no padding.
  WriteEditedExport(folder_, sprite, [](nlohmann::ordered_json& json) {
    // The export is built afresh, so the first edit is gone. Now 7 x 21 stands against 9 x 21: two
    // columns too many and no spare row.
    nlohmann::ordered_json& source = json["frames"][1]["spriteSourceSize"];
    source["w"] = source["w"].get<int>() - 2;
  });
  EXPECT_NE(Rebuild().output.find("with no equal margin all round"), std::string::npos);
}

TEST_F(AsepriteExports, TagsOfUnequalLengthGoThroughTagOrSplitTags) {
  AsepriteSprite sprite = Walk(false);
  WriteEditedExport(folder_, sprite, [](nlohmann::ordered_json& json) {
    json["meta"]["frameTags"] = nlohmann::ordered_json::parse(
        R"([{"name":"idle","from":0,"to":3,"direction":"forward"},{"name":"run","from":4,"to":6,"direction":"pingpong"},
            {"name":"run","from":7,"to":7,"direction":"reverse"}])");
  });
  const testing::RunResult refused = Rebuild();
  EXPECT_NE(refused.output.find("convert one tag with -tag NAME, or each to a file of its own with -split-tags"),
            std::string::npos)
      << refused.output;
  // The first "run" is not the one refused: played there and back, its three frames make 4, as
  // many as "idle". The mismatch is the third tag with its single frame.
  EXPECT_NE(refused.output.find("\"run\" plays 1 frame, tag 0 \"idle\" 4 frames"), std::string::npos) << refused.output;
  ASSERT_EQ(Rebuild({"-tag", "idle"}).exit_status, 0);
  EXPECT_EQ(testing::ReadSpriteDc6(folder_.Read("walk.dc6")).blocks.size(), 4u);
  const testing::RunResult split = Rebuild({"-split-tags"});
  ASSERT_EQ(split.exit_status, 0) << split.output;
  // Ping-pong plays 4 5 6 5; a name given twice is numbered.
  const testing::ReadSprite run = testing::ReadSpriteDc6(folder_.Read("walk-run.dc6"));
  ASSERT_EQ(run.pixels.size(), 4u);
  // The fourth frame played is 5, on the way back; the ends 4 and 6 are not repeated.
  EXPECT_EQ(run.pixels[3], sprite.cels[5].pixels);
  EXPECT_EQ(testing::ReadSpriteDc6(folder_.Read("walk-idle.dc6")).pixels.size(), 4u);
  EXPECT_EQ(testing::ReadSpriteDc6(folder_.Read("walk-run-2.dc6")).pixels.size(), 1u);
}

TEST_F(AsepriteExports, TheRecipeLeavesTheExportAndItsSheetAsTheyAre) {
  WriteExport(Walk(), AsepriteData::kHash, AsepriteSheet::kIndexed);
  // Read before any run, to be compared byte for byte after all of them.
  const ByteList json = folder_.Read("walk.json"), sheet = folder_.Read("walk.png");
  ASSERT_EQ(Rebuild().exit_status, 0);
  const testing::RunResult gif = folder_.Run({"walk.dc6", "-gif", "-pal", "units.pal"});
  EXPECT_EQ(gif.exit_status, 0) << gif.output;
  // Both sets ask for -sheet, which would write over walk.json and walk.png; the second shows that
  // other outputs asked for alongside do not get round the refusal.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-sheet"}, {"-sheet", "-png", "-gif"}}) {
    std::vector<std::string> args = {"walk.dc6", "-pal", "units.pal"};
    args.insert(args.end(), options.begin(), options.end());
    const testing::RunResult sheet_run = folder_.Run(args);
    EXPECT_EQ(sheet_run.exit_status, 1);
    EXPECT_NE(sheet_run.output.find("walk.json is an export of Aseprite, not a manifest tilecast wrote: it and walk."),
              std::string::npos)
        << sheet_run.output;
    EXPECT_NE(sheet_run.output.find("Move or rename it"), std::string::npos);
  }
  // Nor is the sheet written over by the picture of a DC6 file of tiles of that name.
  testing::SpriteTestFile tiles;
  // This DC6 file has nothing to do with the export but shares its name, so its picture would also
  // be called walk.png.
  tiles.blocks.push_back(testing::RandomFrame(5, 4, 0, 0, 9));
  folder_.Write("walk.dc6", testing::BuildSpriteDc6(tiles));
  const testing::RunResult picture = folder_.Run({"walk.dc6", "-png", "-pal", "units.pal"});
  EXPECT_EQ(picture.exit_status, 1);
  EXPECT_NE(picture.output.find("walk.png is the sheet of the Aseprite export walk.json: it is left as it is"),
            std::string::npos)
      << picture.output;
  EXPECT_EQ(folder_.Read("walk.json"), json);
  EXPECT_EQ(folder_.Read("walk.png"), sheet);
}


// Thousands of tags, each playing a thousand frames there and back, are read
// in memory of the size of their text: refused for the frames they would
// make, or one of them converted with -tag, under a small address space.
TEST_F(AsepriteExports, ManyLongTagsCostNoMoreThanTheirText) {
  constexpr int kFrames = 1024, kLongTags = 20000;
  AsepriteSprite sprite;
  sprite.canvas_width = 4;
  sprite.canvas_height = 4;
  // Neighbouring frames differ in their first pixel, 1 + i % 250, so that the order in which they
  // are played can be checked.
  for (int i = 0; i < kFrames; ++i) sprite.cels.push_back({i % 3, i % 2, 1, 2, {1 + i % 250, 2}});
  const auto write = [&](bool with_short_tag) {
    WriteEditedExport(folder_, sprite, [&](nlohmann::ordered_json& json) {
      nlohmann::ordered_json tags = nlohmann::ordered_json::array();
      for (int t = 0; t < kLongTags; ++t)
        tags.push_back({{"name", std::to_string(t)}, {"from", 0}, {"to", kFrames - 1}, {"direction", "pingpong"}});
      // Played 6 5 4 5: there and back from the far end.
      if (with_short_tag) tags.push_back({{"name", "short"}, {"from", 4}, {"to", 6}, {"direction", "pingpong_reverse"}});
      json["meta"]["frameTags"] = tags;
    });
  };
  testing::RunLimits limits;
  limits.timeout_seconds = 60;
#ifndef TILECAST_SANITIZED
  // Left out under sanitizers, as AddressSanitizer reserves far more address space than this for
  // its own bookkeeping.
  limits.address_space = std::uint64_t{256} << 20;  // the tags' frames, listed, would take over 300 MiB
#endif
  write(false);
  const testing::RunResult refused = folder_.Run({"walk.json", "-pal", "units.pal"}, limits);
  EXPECT_EQ(refused.exit_status, 1);
  // There and back over 1024 frames is 1024 + 1022 = 2046, since the two ends play once; times
  // 20000 tags that is 40920000.
  EXPECT_NE(refused.output.find("20000 tags of 2046 frames make 40920000 frames, more than 1024"), std::string::npos)
      << refused.output;
  // The short tag comes after the 20000 long ones, so all of them are read before it is found, yet
  // their frames must not count against it.
  write(true);
  const testing::RunResult one = folder_.Run({"walk.json", "-pal", "units.pal", "-tag", "short"}, limits);
  ASSERT_EQ(one.exit_status, 0) << one.output;
  const testing::ReadSprite read = testing::ReadSpriteDc6(folder_.Read("walk.dc6"));
  ASSERT_EQ(read.pixels.size(), 4u);
  const std::size_t played[] = {6, 5, 4, 5};
  // The first pixels should run 7, 6, 5, 6; an order of 4 5 6 5, as for plain ping-pong, would
  // give 5, 6, 7, 6.
  for (std::size_t f = 0; f < 4; ++f) EXPECT_EQ(read.pixels[f], sprite.cels[played[f]].pixels) << f;
}

}  // namespace
}  // namespace tilecast
