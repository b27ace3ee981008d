// Sprites out to a sheet and a manifest and back, through the real binary:
// every header and block field and every pixel, transparent ones included,
// come back; files tilecast wrote come back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "fixtures/pictures.h"
#include "palette/colour_match.h"
#include "fixtures/png_fixtures.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "picture/input_picture.h"
#include "png/png.h"
#include "sprite/sprite_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::ByteList;
using testing::kClear;
using testing::ReadSprite;
using testing::ScratchFolder;
using testing::SpriteTestFile;
using testing::SpriteTestFrame;

std::string TextOf(const ByteList& bytes) { return std::string(bytes.begin(), bytes.end()); }

ImageBuffer DecodeSheet(const ByteList& file) {
  ConversionState state;
  return DecodePCX(state, file);
}

// Writes sprite.dc6, makes its sheet with `options`, sets the original aside
// as original.dc6 and rebuilds sprite.dc6 from sprite.json.
struct RoundTrip {
  testing::RunResult sheet;
  testing::RunResult rebuild;
};
RoundTrip SheetAndBack(const ScratchFolder& folder, const ByteList& dc6, const std::vector<std::string>& options = {}) {
  folder.Write("sprite.dc6", dc6);
  RoundTrip trip;
  std::vector<std::string> args = {"sprite.dc6", "-sheet"};
  args.insert(args.end(), options.begin(), options.end());
  trip.sheet = folder.Run(args);
  std::filesystem::rename(folder / "sprite.dc6", folder / "original.dc6");
  trip.rebuild = folder.Run({"sprite.json"});
  return trip;
}

// The manifest as an earlier version wrote it: without the palette and source records.
void DropRecords(const ScratchFolder& folder, const std::string& name) {
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read(name)));
  manifest.erase("palette");
  manifest.erase("source");
  folder.WriteText(name, manifest.dump(2));
}

SpriteTestFile Sprite(int directions, int frames, const std::vector<SpriteTestFrame>& blocks) {
  return testing::SpriteOf(directions, frames, blocks);
}

using testing::Animation;

// A frame whose stream is given as it stands, with the pixels it decodes to.
SpriteTestFrame Coded(int width, int height, std::vector<int> pixels) {
  SpriteTestFrame f;
  f.width = width;
  f.height = height;
  f.offset_x = 1;
  f.pixels = std::move(pixels);
  return f;
}

struct SpriteCase {
  std::string name;
  std::function<ByteList()> make;
};

const SpriteCase kSprites[] = {
    {"several directions with offsets", [] { return BuildSpriteDc6(Sprite(3, 4, Animation(12, 1, 20))); }},
    {"negative offsets",
     [] {
       std::vector<SpriteTestFrame> frames = Animation(3, 2, 5);
       frames[0].offset_x = -300;
       frames[1].offset_y = -200;
       frames[2].offset_x = 250;
       return BuildSpriteDc6(Sprite(1, 3, frames));
     }},
    {"wild offsets: frames at the top-left of their cells",
     [] {
       std::vector<SpriteTestFrame> frames = Animation(4, 3, 5);
       frames[0].offset_x = -2000000000;
       frames[1].offset_x = 2000000000;
       frames[2].offset_y = -2147483647 - 1;
       frames[3].offset_y = 2147483647;
       return BuildSpriteDc6(Sprite(2, 2, frames));
     }},
    {"flipped frames and unusual header fields",
     [] {
       SpriteTestFile sprite = Sprite(2, 2, Animation(4, 4, 8));
       sprite.flags = 0xFFFFFFFF;
       sprite.encoding = 7;
       sprite.termination = {0xCD, 0xCD, 0xCD, 0xCD};
       sprite.blocks[0].flip = 1;
       sprite.blocks[1].flip = 0x80000000;
       sprite.blocks[2].reserved = 12345;
       sprite.blocks[3].reserved = 0xFFFFFFFF;
       return BuildSpriteDc6(sprite);
     }},
    {"empty frames",
     [] {
       std::vector<SpriteTestFrame> frames = Animation(5, 5, 4);
       frames[1] = testing::RandomFrame(0, 6, 3, 3, 1);
       frames[2] = testing::RandomFrame(9, 0, -3, 2, 1);
       frames[4] = testing::RandomFrame(0, 0, 0, 0, 1);
       return BuildSpriteDc6(Sprite(1, 5, frames));
     }},
    {"only empty frames",
     [] {
       return BuildSpriteDc6(Sprite(1, 2, {testing::RandomFrame(0, 4, 1, 1, 1), testing::RandomFrame(3, 0, 1, 1, 1)}));
     }},
    {"1024 frames",
     [] {
       std::vector<SpriteTestFrame> frames;
       for (int i = 0; i < 1024; ++i) frames.push_back(testing::RandomFrame(3, 2 + i % 3, i % 5 - 2, i % 7 - 3, i, 77));
       return BuildSpriteDc6(Sprite(4, 256, frames));
     }},
    {"directions 0 is read as one direction", [] { return BuildSpriteDc6(Sprite(0, 3, Animation(3, 6, 3))); }},
    {"fully transparent rows and frames",
     [] {
       std::vector<SpriteTestFrame> frames = Animation(2, 7, 3);
       frames[1].pixels.assign(frames[1].pixels.size(), kClear);
       for (int c = 0; c < frames[0].width; ++c) frames[0].pixels[static_cast<std::size_t>(c)] = kClear;
       return BuildSpriteDc6(Sprite(1, 2, frames));
     }},
    {"rows that would begin with the block-end bytes: 01 05 80",
     [] {
       SpriteTestFile sprite = Sprite(1, 1, {Coded(4, 3, {9, 9, 9, 9, 5, kClear, kClear, kClear, 1, 2, 3, 4})});
       sprite.termination = {0xEE, 0x01, 0x05, 0x80};
       // The middle row written with its transparent end spelt out, so the original decodes whole.
       return BuildSpriteDc6(sprite, {{0x04, 1, 2, 3, 4, 0x80, 0x01, 5, 0x83, 0x80, 0x04, 9, 9, 9, 9, 0x80}});
     }},
    {"rows that would begin with the block-end bytes: 03 07 08",
     [] {
       SpriteTestFile sprite = Sprite(1, 1, {Coded(3, 3, {4, 5, 6, 7, 8, 9, 1, 2, 3})});
       sprite.termination = {0x00, 0x03, 0x07, 0x08};
       return BuildSpriteDc6(sprite, {{0x03, 1, 2, 3, 0x80, 0x01, 7, 0x02, 8, 9, 0x80, 0x03, 4, 5, 6, 0x80}});
     }},
    {"rows that would begin with the block-end bytes: 80 80 80",
     [] {
       SpriteTestFile sprite =
           Sprite(1, 1, {Coded(2, 5, {3, 4, kClear, kClear, kClear, kClear, kClear, kClear, 1, 2})});
       sprite.termination = {0x80, 0x80, 0x80, 0x80};
       return BuildSpriteDc6(sprite, {{0x02, 1, 2, 0x80, 0x80, 0x82, 0x80, 0x80, 0x02, 3, 4, 0x80}});
     }},
};

// The sheet in either picture format.
const std::vector<std::string> kSheetFormats[] = {{}, {"-png"}};

TEST(SpriteRoundTrip, EveryFieldAndPixelComesBack) {
  for (const std::vector<std::string>& format : kSheetFormats)
    for (const SpriteCase& c : kSprites) {
      SCOPED_TRACE(c.name + (format.empty() ? " (pcx)" : " (png)"));
      ScratchFolder folder;
      const ByteList original = c.make();
      const ReadSprite expected = testing::ReadSpriteDc6(original);
      ASSERT_EQ(expected.notices, "") << "the fixture itself must decode cleanly";
      const RoundTrip trip = SheetAndBack(folder, original, format);
      ASSERT_EQ(trip.sheet.exit_status, 0) << trip.sheet.output;
      EXPECT_EQ(trip.sheet.output.find("Transparent index"), std::string::npos) << trip.sheet.output;
      ASSERT_EQ(trip.rebuild.exit_status, 0) << trip.rebuild.output;
      EXPECT_EQ(trip.rebuild.output.find("read back transparent"), std::string::npos) << trip.rebuild.output;
      EXPECT_EQ(SpriteDifference(expected, testing::ReadSpriteDc6(folder.Read("sprite.dc6"))), "");
      // The same from a manifest without the palette and source records, as an earlier version wrote it.
      const ByteList rebuilt = folder.Read("sprite.dc6");
      DropRecords(folder, "sprite.json");
      ASSERT_EQ(folder.Run({"sprite.json"}).exit_status, 0);
      EXPECT_EQ(folder.Read("sprite.dc6"), rebuilt) << "without the records";
    }
}

TEST(SpriteRoundTrip, FilesTilecastWroteComeBackByteForByte) {
  for (const std::vector<std::string>& format : kSheetFormats)
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-transcol", "0"}}) {
      SCOPED_TRACE(format.empty() ? "pcx" : "png");
      ScratchFolder folder;
      // One index left unused, so that the sheet has a transparent index no visible pixel shares.
      ImageBuffer picture = fixtures::PatternPicture(300, 270, 9);
      std::replace(picture.pixels.begin(), picture.pixels.end(), std::uint8_t{123}, std::uint8_t{124});
      folder.Write("art.pcx", testing::ExpectedPcxWithDefaultPalette(picture));
      std::vector<std::string> args = {"art.pcx"};
      args.insert(args.end(), options.begin(), options.end());
      ASSERT_EQ(folder.Run(args).exit_status, 0);
      const ByteList written = folder.Read("art.dc6");
      const RoundTrip trip = SheetAndBack(folder, written, format);
      ASSERT_EQ(trip.rebuild.exit_status, 0) << trip.rebuild.output;
      EXPECT_EQ(folder.Read("sprite.dc6"), written);
      DropRecords(folder, "sprite.json");
      ASSERT_EQ(folder.Run({"sprite.json"}).exit_status, 0);
      EXPECT_EQ(folder.Read("sprite.dc6"), written) << "without the records";
    }
}

TEST(SpriteRoundTrip, ProgressLinesAndFiles) {
  ScratchFolder folder;
  const RoundTrip trip = SheetAndBack(folder, BuildSpriteDc6(Sprite(2, 3, Animation(6, 8, 4))));
  const ImageBuffer sheet = DecodeSheet(folder.Read("sprite.pcx"));
  const nlohmann::json manifest = nlohmann::json::parse(TextOf(folder.Read("sprite.json")));
  EXPECT_EQ(trip.sheet.output, Banner() + "Wrote sprite.pcx....\nWrote sprite.json....\nSheet size " +
                                   std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                                   ": Directions:2 Frames:3 Transcol:" + manifest["transcol"].dump() + "\n");
  EXPECT_EQ(trip.sheet.exit_status, 0);
  EXPECT_EQ(trip.rebuild.output, Banner() + "Sheet sprite.pcx: " + std::to_string(sheet.width) + " x " +
                                     std::to_string(sheet.height) + ", Directions:2 Frames:3\nWrote sprite.dc6....\n");
  EXPECT_EQ(trip.rebuild.exit_status, 0);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"original.dc6", "sprite.dc6", "sprite.json", "sprite.pcx"}));
}

// Two one-pixel frames, 10 at the origin and 20 three columns right and two rows up of it.
ByteList TwoFramesAroundTheOrigin() {
  SpriteTestFrame first = testing::RandomFrame(1, 1, 0, 0, 1);
  first.pixels = {10};
  SpriteTestFrame second = testing::RandomFrame(1, 1, 3, -2, 1);
  second.pixels = {20};
  return BuildSpriteDc6(Sprite(1, 2, {first, second}));
}

TEST(SpriteSheet, FramesShareOneOriginAndTheGivenTranscol) {
  // A -transcol outside 0..255 gives its low 8 bits, as a DC6 picture's fill does.
  for (const auto& [option, transcol] : {std::pair{"5", 5}, {"300", 44}, {"-1", 255}}) {
    SCOPED_TRACE(option);
    ScratchFolder folder;
    const ByteList original = TwoFramesAroundTheOrigin();
    folder.Write("walk.dc6", original);
    const testing::RunResult run = folder.Run({"walk.dc6", "-sheet", "-transcol", option});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // Cells of 4 x 3 with a column of the transparent index between them.
    ImageBuffer expected{9, 3, Bytes(27, static_cast<std::uint8_t>(transcol))};
    expected.Row(2)[0] = 10;
    expected.Row(0)[5 + 3] = 20;
    EXPECT_EQ(folder.Read("walk.pcx"), testing::ExpectedPcxWithDefaultPalette(expected));
    const nlohmann::json manifest = nlohmann::json::parse(TextOf(folder.Read("walk.json")));
    EXPECT_EQ(manifest["sheet"], "walk.pcx");
    EXPECT_EQ(manifest["transcol"], transcol);
    EXPECT_EQ(manifest["frames"][0]["x"], 0);
    EXPECT_EQ(manifest["frames"][0]["y"], 2);
    EXPECT_EQ(manifest["frames"][1]["x"], 8);
    EXPECT_EQ(manifest["frames"][1]["y"], 0);
    EXPECT_EQ(manifest["frames"][1]["offset_y"], -2);
    // The grid to cut the sheet by: a frame at offsets 0,0 has its bottom-left pixel at 0,2 of its cell.
    EXPECT_EQ(manifest["cell"],
              nlohmann::json::parse(R"({"width":4,"height":3,"gutter":1,"origin_x":0,"origin_y":2})"));
    // The manifest written is one tilecast rebuilds the sprite from.
    const testing::RunResult rebuild = folder.Run({"walk.json"});
    ASSERT_EQ(rebuild.exit_status, 0) << rebuild.output;
    EXPECT_EQ(SpriteDifference(testing::ReadSpriteDc6(original), testing::ReadSpriteDc6(folder.Read("walk.dc6"))),
              "");
  }
}

TEST(SpriteSheet, FramesAtTheTopLeftOfTheirCellsRecordNoOrigin) {
  ScratchFolder folder;
  SpriteTestFrame left = testing::RandomFrame(3, 2, -2000000000, 0, 1, 77);
  SpriteTestFrame right = testing::RandomFrame(2, 4, 2000000000, 0, 2, 77);
  folder.Write("far.dc6", BuildSpriteDc6(Sprite(1, 2, {left, right})));
  ASSERT_EQ(folder.Run({"far.dc6", "-sheet"}).exit_status, 0);
  const nlohmann::json manifest = nlohmann::json::parse(TextOf(folder.Read("far.json")));
  // Cells of the largest frame's size, with no origin in common.
  EXPECT_EQ(manifest["cell"], nlohmann::json::parse(R"({"width":3,"height":4,"gutter":1})"));
}

TEST(SpriteSheet, TransparentIndexClashesAreNamed) {
  // Frame 1 uses every index; frame 0 uses index 0 three times, its fourth pixel transparent.
  SpriteTestFrame all = testing::RandomFrame(16, 16, 1, 1, 1);
  for (int i = 0; i < 256; ++i) all.pixels[static_cast<std::size_t>(i)] = i;
  SpriteTestFrame zeros = testing::RandomFrame(2, 2, 0, 0, 1);
  zeros.pixels = {0, 0, kClear, 0};
  ScratchFolder folder;
  folder.Write("s.dc6", BuildSpriteDc6(Sprite(1, 2, {zeros, all})));
  // Picked: every index is in use, so the least used one (1, used once) is taken.
  testing::RunResult run = folder.Run({"s.dc6", "-sheet"});
  EXPECT_NE(run.output.find("Transparent index 1 is also a visible colour; these pixels will come back "
                            "transparent:\n  direction 0 frame 1: 1 pixel\nWrote s.pcx"),
            std::string::npos)
      << run.output;
  // Given: index 0 is used by both frames.
  run = folder.Run({"s.dc6", "-sheet", "-transcol", "0"});
  EXPECT_NE(run.output.find("Transparent index 0 is also a visible colour; these pixels will come back "
                            "transparent:\n  direction 0 frame 0: 3 pixels\n  direction 0 frame 1: 1 pixel\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.exit_status, 0);
  // The rebuilt file holds those pixels as transparent.
  std::filesystem::rename(folder / "s.dc6", folder / "original.dc6");
  ASSERT_EQ(folder.Run({"s.json"}).exit_status, 0);
  const ReadSprite rebuilt = testing::ReadSpriteDc6(folder.Read("s.dc6"));
  EXPECT_EQ(rebuilt.pixels[0], (std::vector<int>{kClear, kClear, kClear, kClear}));
  EXPECT_EQ(rebuilt.pixels[1][0], kClear);
  EXPECT_EQ(rebuilt.pixels[1][1], 1);
}

TEST(SpriteSheet, ThePickCountsEveryPixelOfALargeFrame) {
  // 8192 visible zeros (a count that wraps a byte many times), then every
  // other index at least 8 times except 200, used once: 200 is the least used.
  SpriteTestFrame large = testing::RandomFrame(128, 80, 0, 0, 1);
  for (std::size_t i = 0; i < large.pixels.size(); ++i) {
    const int other = 1 + static_cast<int>(i % 254);
    large.pixels[i] = i < 8192 ? 0 : other >= 200 ? other + 1 : other;
  }
  large.pixels.back() = 200;
  ScratchFolder folder;
  folder.Write("s.dc6", BuildSpriteDc6(Sprite(1, 1, {large})));
  const testing::RunResult run = folder.Run({"s.dc6", "-sheet"});
  EXPECT_NE(run.output.find("Transparent index 200 is also a visible colour; these pixels will come back "
                            "transparent:\n  direction 0 frame 0: 1 pixel\n"),
            std::string::npos)
      << run.output;
}

TEST(SpriteRoundTrip, EditedSheetAndManifestRebuildAsEdited) {
  ScratchFolder folder;
  SheetAndBack(folder, BuildSpriteDc6(Sprite(2, 2, Animation(4, 11, 6))));
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read("sprite.json")));
  ImageBuffer sheet = DecodeSheet(folder.Read("sprite.pcx"));

  // An offset moved; frame 3 made one row taller (its rectangle grown upwards into the cell); a pixel repainted.
  manifest["frames"][1]["offset_x"] = 40;
  auto& grown = manifest["frames"][3];
  const int y = grown["y"];
  ASSERT_GE(y, 1) << "frame 3 lies in the second row of cells, below the first";
  grown["y"] = y - 1;
  grown["height"] = static_cast<int>(grown["height"]) + 1;
  const int x0 = manifest["frames"][0]["x"], y0 = manifest["frames"][0]["y"];
  sheet.Row(y0)[x0] = 200;
  folder.WriteText("sprite.json", manifest.dump(2));
  folder.Write("sprite.pcx", testing::ExpectedPcxWithDefaultPalette(sheet));
  const testing::RunResult run = folder.Run({"sprite.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const ReadSprite before = testing::ReadSpriteDc6(folder.Read("original.dc6"));
  const ReadSprite after = testing::ReadSpriteDc6(folder.Read("sprite.dc6"));
  EXPECT_EQ(after.blocks[1][3], 40);
  EXPECT_EQ(after.blocks[3][2], before.blocks[3][2] + 1);
  // The new top row of frame 3 is what the sheet held there: the transparent index, so transparent.
  const std::size_t width3 = static_cast<std::size_t>(before.blocks[3][1]);
  EXPECT_EQ(std::vector<int>(after.pixels[3].begin(), after.pixels[3].begin() + static_cast<std::ptrdiff_t>(width3)),
            std::vector<int>(width3, kClear));
  EXPECT_EQ(std::vector<int>(after.pixels[3].begin() + static_cast<std::ptrdiff_t>(width3), after.pixels[3].end()),
            before.pixels[3]);
  EXPECT_EQ(after.pixels[0][0], 200);
  EXPECT_EQ(std::vector<int>(after.pixels[0].begin() + 1, after.pixels[0].end()),
            std::vector<int>(before.pixels[0].begin() + 1, before.pixels[0].end()));
  EXPECT_EQ(after.pixels[2], before.pixels[2]);
}

TEST(SpriteRoundTrip, AManifestIsKnownByItsContent) {
  ScratchFolder folder;
  SheetAndBack(folder, BuildSpriteDc6(Sprite(1, 2, Animation(2, 12, 3))));
  const ByteList rebuilt = folder.Read("sprite.dc6");
  // Any name that does not end in 6, a byte-order mark and leading blanks included.
  ByteList text = folder.Read("sprite.json");
  text.insert(text.begin(), {0xEF, 0xBB, 0xBF, ' ', '\n'});
  folder.Write("walk.txt", text);
  const testing::RunResult run = folder.Run({"walk.txt"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Read("walk.dc6"), rebuilt);
  // A name ending in 6 is read as DC6, whatever it holds.
  folder.Write("walk.v6", folder.Read("sprite.json"));
  EXPECT_EQ(folder.Run({"walk.v6"}).output,
            Banner() + testing::ErrorReport("GetFileInfoDC6: dc6 file is not version 6\n"));
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(SpriteRoundTrip, AnEditThatNoCodingKeepsApartFromTheBlockEndIsNamed) {
  // One pixel a row, and termination bytes that end a block after a row of index 5.
  SpriteTestFile sprite = Sprite(1, 1, {Coded(1, 3, {9, 9, 9})});
  sprite.termination = {0xEE, 0x01, 0x05, 0x80};
  ScratchFolder folder;
  SheetAndBack(folder, BuildSpriteDc6(sprite));
  ImageBuffer sheet = DecodeSheet(folder.Read("sprite.pcx"));
  const nlohmann::json manifest = nlohmann::json::parse(TextOf(folder.Read("sprite.json")));
  const int x = manifest["frames"][0]["x"], y = manifest["frames"][0]["y"];
  sheet.Row(y + 1)[x] = 5;  // the middle row: a one-pixel row can only be coded 01 05 80
  folder.Write("sprite.pcx", testing::ExpectedPcxWithDefaultPalette(sheet));
  const testing::RunResult run = folder.Run({"sprite.json"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("Direction 0 frame 0: rows above row 2 cannot be told apart from the block's end "
                            "(termination bytes 1 5 128); they will read back transparent\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(testing::ReadSpriteDc6(folder.Read("sprite.dc6")).pixels[0], (std::vector<int>{kClear, kClear, 9}));
  // Pixels that will not come back are named under -q too.
  EXPECT_EQ(folder.Run({"-q", "sprite.json"}).output,
            "Direction 0 frame 0: rows above row 2 cannot be told apart from the block's end "
            "(termination bytes 1 5 128); they will read back transparent\n");
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(SpriteRoundTrip, SeveralInputsInOneRun) {
  // Sheets for two sprites, then both rebuilt in one run from their manifests, options before the names.
  ScratchFolder folder;
  folder.Write("a.dc6", BuildSpriteDc6(Sprite(1, 2, Animation(2, 21, 3))));
  folder.Write("b.dc6", BuildSpriteDc6(Sprite(2, 1, Animation(2, 22, 3))));
  const testing::RunResult sheets = folder.Run({"-sheet", "a.dc6", "b.dc6"});
  ASSERT_EQ(sheets.exit_status, 0) << sheets.output;
  std::filesystem::rename(folder / "a.dc6", folder / "a-original.dc6");
  std::filesystem::rename(folder / "b.dc6", folder / "b-original.dc6");
  const testing::RunResult rebuilt = folder.Run({"-q", "a.json", "b.json"});
  EXPECT_EQ(rebuilt.output, "");
  EXPECT_EQ(rebuilt.exit_status, 0);
  for (const std::string name : {"a", "b"})
    EXPECT_EQ(SpriteDifference(testing::ReadSpriteDc6(folder.Read(name + "-original.dc6")),
                               testing::ReadSpriteDc6(folder.Read(name + ".dc6"))),
              "")
        << name;
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(SpriteSheet, BadSpritesAreRefusedAndNothingIsWritten) {
  const auto with_counts = [](std::int32_t directions, std::int32_t frames) {
    ByteList file = BuildSpriteDc6(Sprite(1, 1, Animation(1, 30, 2)));
    for (int b = 0; b < 4; ++b) {
      file[16 + static_cast<std::size_t>(b)] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(directions) >> (8 * b));
      file[20 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(frames) >> (8 * b));
    }
    return file;
  };
  const std::pair<ByteList, std::string> cases[] = {
      {with_counts(-1, 1), "DC6 file has invalid number of blocks\n"},
      {with_counts(2, 513), "DC6 file has invalid number of blocks\n"},
      {with_counts(1025, 1), "DC6 file has invalid number of blocks\n"},
      {BuildSpriteDc6(Sprite(1, 1, {testing::RandomFrame(70000, 1, 0, 0, 1)})),
       "Picture too large for pcx: 70000 x 1\n"},
  };
  for (const auto& [file, message] : cases) {
    ScratchFolder folder;
    folder.Write("bad.dc6", file);
    const testing::RunResult run = folder.Run({"bad.dc6", "-sheet"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find("************ ERROR ************\n" + message), std::string::npos) << run.output;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bad.dc6"});
  }
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(SpriteSheet, TheSheetCountsTowardThePixelLimit) {
  // Two 2 x 2 frames 100 columns apart: the shared box makes a 205 x 2 sheet, cells of the frame size a 5 x 2 one.
  ScratchFolder folder;
  folder.Write("s.dc6",
               BuildSpriteDc6(Sprite(
                   1, 2, {testing::RandomFrame(2, 2, 0, 0, 1, 77, 0), testing::RandomFrame(2, 2, 100, 0, 2, 77, 0)})));
  testing::RunResult run = folder.Run({"s.dc6", "-sheet", "-maxpixels", "500"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Sheet size 205 x 2"), std::string::npos) << run.output;
  run = folder.Run({"s.dc6", "-sheet", "-maxpixels", "100"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Sheet size 5 x 2"), std::string::npos) << "the compact layout fits: " << run.output;
  std::filesystem::remove(folder / "s.pcx");
  std::filesystem::remove(folder / "s.json");
  run = folder.Run({"s.dc6", "-sheet", "-maxpixels", "9"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find("Too many pixels to write: 10\n"), std::string::npos) << run.output;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"s.dc6"});
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// The palette a run without -pal gives its pictures, red-green-blue.
Palette ActivePalette() {
  ConversionState state;
  state.palette = DefaultPalette();
  return state.palette;
}

// The PNG sheet's header and pixels as tilecast's own reader sees them.
struct PngSheet {
  PictureInfo info;
  ImageBuffer picture;
};
PngSheet ReadPngSheet(const ByteList& file) {
  const std::unique_ptr<PictureSource> source = OpenPngSource(file);
  PngSheet sheet{source->Info(), {}};
  sheet.picture = ReadWholePicture(*source);
  return sheet;
}

TEST(SpriteSheet, APngSheetCarriesThePaletteAndShowsTheTransparentIndexAsTransparent) {
  // The sprite of FramesShareOneOriginAndTheGivenTranscol: cells of 4 x 3, a gutter of index 5.
  ScratchFolder folder;
  folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
  const testing::RunResult run = folder.Run({"walk.dc6", "-sheet", "-png", "-transcol", "5"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 5\nWrote walk.png....\nWrote walk.json....\n"
                            "Sheet size 9 x 3: Directions:1 Frames:2 Transcol:5\n");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"walk.dc6", "walk.json", "walk.png"}));
  EXPECT_EQ(nlohmann::json::parse(TextOf(folder.Read("walk.json")))["sheet"], "walk.png");

  const PngSheet sheet = ReadPngSheet(folder.Read("walk.png"));
  ImageBuffer expected{9, 3, Bytes(27, 5)};
  expected.Row(2)[0] = 10;
  expected.Row(0)[5 + 3] = 20;
  EXPECT_EQ(sheet.picture.pixels, expected.pixels);
  EXPECT_TRUE(sheet.info.has_palette);
  EXPECT_EQ(sheet.info.palette, ActivePalette());
  std::array<std::uint8_t, 256> alpha{};
  alpha.fill(255);
  alpha[5] = 0;
  EXPECT_EQ(sheet.info.alpha, alpha);

  // Without -transcol the picked index is the transparent one.
  const testing::RunResult picked = folder.Run({"walk.dc6", "-sheet", "-png"});
  ASSERT_EQ(picked.exit_status, 0) << picked.output;
  const int transcol = nlohmann::json::parse(TextOf(folder.Read("walk.json")))["transcol"];
  const PngSheet picked_sheet = ReadPngSheet(folder.Read("walk.png"));
  for (int entry = 0; entry < 256; ++entry)
    EXPECT_EQ(picked_sheet.info.alpha[static_cast<std::size_t>(entry)], entry == transcol ? 0 : 255) << entry;
}

// A PNG sheet written again with a chosen palette, tRNS and pixels, as an editor may save it.
ByteList ResavedSheet(const ImageBuffer& pixels, const Palette& palette, const ByteList& trns) {
  fixtures::PngRecipe recipe;
  recipe.width = pixels.width;
  recipe.height = pixels.height;
  recipe.samples.assign(pixels.pixels.begin(), pixels.pixels.end());
  recipe.plte.assign(palette.begin(), palette.end());
  recipe.trns = trns;
  return fixtures::BuildPng(recipe);
}

// The lowest index that no pixel of the sheet uses.
int UnusedIndex(const ImageBuffer& sheet) {
  std::array<bool, 256> used{};
  for (std::uint8_t p : sheet.pixels) used[p] = true;
  return static_cast<int>(std::find(used.begin(), used.end(), false) - used.begin());
}

// The default palette with entries 0..last turned one place: entry 0 takes
// last's colour and every other one its predecessor's, pixels moved to match
// (as GIMP saves a sheet with a transparent entry); `changed` colours one entry anew.
struct Turned {
  Palette palette;
  ImageBuffer pixels;
};
Turned TurnPalette(const ImageBuffer& sheet, int last, int changed = -1) {
  Turned turned{ActivePalette(), sheet};
  for (int e = 0; e <= last; ++e)
    for (int c = 0; c < 3; ++c)
      turned.palette[static_cast<std::size_t>(3 * e + c)] =
          ActivePalette()[static_cast<std::size_t>(3 * (e == 0 ? last : e - 1) + c)];
  for (std::uint8_t& p : turned.pixels.pixels)
    if (p <= last) p = static_cast<std::uint8_t>(p == last ? 0 : p + 1);
  if (changed >= 0) turned.palette[static_cast<std::size_t>(3 * changed)] ^= 0x55;
  return turned;
}

TEST(SpriteRoundTrip, PngSheetsAsEditorsSaveThemRebuildTheSameSprite) {
  ScratchFolder folder;
  const RoundTrip trip = SheetAndBack(folder, BuildSpriteDc6(Sprite(2, 3, Animation(6, 41, 5))), {"-png"});
  ASSERT_EQ(trip.rebuild.exit_status, 0) << trip.rebuild.output;
  EXPECT_NE(trip.rebuild.output.find("Sheet sprite.png: "), std::string::npos) << trip.rebuild.output;
  const ByteList rebuilt = folder.Read("sprite.dc6");
  const ImageBuffer sheet = ReadPngSheet(folder.Read("sprite.png")).picture;
  const int transcol = nlohmann::json::parse(TextOf(folder.Read("sprite.json")))["transcol"];
  const int other = UnusedIndex(sheet);
  ASSERT_GT(transcol, 0) << "entries below the transparent one are in use, so that turning them moves pixels";
  ASSERT_NE(other, 256);

  // The transparent pixels moved to another entry, which the tRNS marks transparent, the old one made opaque.
  ImageBuffer moved = sheet;
  std::replace(moved.pixels.begin(), moved.pixels.end(), static_cast<std::uint8_t>(transcol),
               static_cast<std::uint8_t>(other));
  ByteList trns(256, 255);
  trns[static_cast<std::size_t>(other)] = 0;
  ByteList both = trns;
  both[static_cast<std::size_t>(transcol)] = 0;
  ImageBuffer half_moved = sheet;  // every other transparent pixel moved
  for (std::size_t p = 0, seen = 0; p < half_moved.pixels.size(); ++p)
    if (half_moved.pixels[p] == transcol && seen++ % 2 == 0) half_moved.pixels[p] = static_cast<std::uint8_t>(other);
  // GIMP's way: the transparent entry moved to index 0, the entries before it one place up.
  const Turned turned = TurnPalette(sheet, transcol);
  const struct {
    std::string name;
    ByteList file;
  } cases[] = {
      {"another transparent entry", ResavedSheet(moved, ActivePalette(), trns)},
      {"two transparent entries", ResavedSheet(half_moved, ActivePalette(), both)},
      {"the transparent entry moved to index 0", ResavedSheet(turned.pixels, turned.palette, {0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("sprite.png", c.file);
    std::filesystem::remove(folder / "sprite.dc6");
    const testing::RunResult run = folder.Run({"sprite.json"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(folder.Read("sprite.dc6"), rebuilt);
  }
}

TEST(SpriteRoundTrip, WithoutAPaletteRecordAPngSheetOfAnotherPaletteKeepsItsIndices) {
  ScratchFolder folder;
  SheetAndBack(folder, BuildSpriteDc6(Sprite(1, 3, Animation(3, 42, 5))), {"-png"});
  const ImageBuffer sheet = ReadPngSheet(folder.Read("sprite.png")).picture;
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read("sprite.json")));
  const int transcol = manifest["transcol"];
  ASSERT_GT(transcol, 0);
  // As an earlier version wrote it, or a person by hand.
  manifest.erase("palette");
  folder.WriteText("sprite.json", manifest.dump(2));

  // Turned, but with one colour the active palette lacks: no reordering of it, so the indices stand,
  // as they do under the active palette itself.
  const Turned foreign = TurnPalette(sheet, transcol, 200);
  folder.Write("sprite.png", ResavedSheet(foreign.pixels, ActivePalette(), {0}));
  std::filesystem::remove(folder / "sprite.dc6");
  ASSERT_EQ(folder.Run({"sprite.json"}).exit_status, 0);
  const ByteList as_they_stand = folder.Read("sprite.dc6");
  folder.Write("sprite.png", ResavedSheet(foreign.pixels, foreign.palette, {0}));
  std::filesystem::remove(folder / "sprite.dc6");
  ASSERT_EQ(folder.Run({"sprite.json"}).exit_status, 0);
  EXPECT_EQ(folder.Read("sprite.dc6"), as_they_stand);

  // The transparent entry half transparent: refused, and nothing written.
  ByteList trns(static_cast<std::size_t>(transcol) + 1, 255);
  trns.back() = 128;
  folder.Write("sprite.png", ResavedSheet(sheet, ActivePalette(), trns));
  std::filesystem::remove(folder / "sprite.dc6");
  const testing::RunResult run = folder.Run({"sprite.json"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find("which is partly transparent (alpha 128)"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "sprite.dc6"));
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// Two directions of one 1 x 1 frame, the second `spread` - 1 columns right of
// the first: frames at their offsets make a sheet `spread` wide.
TEST(SpriteSheet, ASharedOriginSheetStaysWithinWhatEditorsOpen) {
  for (const std::vector<std::string>& format : kSheetFormats)
    for (const int spread : {16384, 16385}) {
      SCOPED_TRACE(std::to_string(spread) + (format.empty() ? " (pcx)" : " (png)"));
      ScratchFolder folder;
      SpriteTestFrame left = testing::RandomFrame(1, 1, 0, 0, 1, 77, 0);
      SpriteTestFrame right = testing::RandomFrame(1, 1, spread - 1, 0, 2, 77, 0);
      const RoundTrip trip = SheetAndBack(folder, BuildSpriteDc6(Sprite(2, 1, {left, right})), format);
      ASSERT_EQ(trip.sheet.exit_status, 0) << trip.sheet.output;
      const std::string compact =
          "Frames at their offsets make a 16385 x 3 sheet, more than editors open (16384 x 16384): every frame goes "
          "to the top left of a cell of the largest frame's size\n";
      EXPECT_EQ(trip.sheet.output.find(compact) != std::string::npos, spread > 16384) << trip.sheet.output;
      EXPECT_NE(trip.sheet.output.find(spread > 16384 ? "Sheet size 1 x 3" : "Sheet size 16384 x 3"),
                std::string::npos)
          << trip.sheet.output;
      ASSERT_EQ(trip.rebuild.exit_status, 0) << trip.rebuild.output;
      EXPECT_EQ(folder.Read("sprite.dc6"), folder.Read("original.dc6"));
    }
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

TEST(SpriteRoundTrip, ASheetGivenInPlaceOfItsManifestRebuildsTheSprite) {
  for (const std::vector<std::string>& format : kSheetFormats) {
    const std::string sheet = format.empty() ? "sprite.pcx" : "sprite.png";
    SCOPED_TRACE(sheet);
    ScratchFolder folder;
    SheetAndBack(folder, BuildSpriteDc6(Sprite(2, 3, Animation(6, 51, 4))), format);
    const ByteList rebuilt = folder.Read("sprite.dc6");
    std::filesystem::remove(folder / "sprite.dc6");

    testing::RunResult run = folder.Run({sheet});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with(Banner() + sheet +
                                       " is the sheet of sprite.json: the sprite is rebuilt from both (-plain "
                                       "converts the picture as it stands)\nSheet " + sheet))
        << run.output;
    EXPECT_EQ(folder.Read("sprite.dc6"), rebuilt);

    // -plain takes the sheet for a picture of tiles, as does a folder where no manifest names it.
    run = folder.Run({sheet, "-plain"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output.find("is the sheet of"), std::string::npos) << run.output;
    const ByteList tiles = folder.Read("sprite.dc6");
    EXPECT_NE(tiles, rebuilt);
    nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read("sprite.json")));
    manifest["sheet"] = "other" + sheet.substr(6);
    folder.WriteText("sprite.json", manifest.dump(2));
    std::filesystem::remove(folder / "sprite.dc6");
    run = folder.Run({sheet});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output.find("is the sheet of"), std::string::npos) << run.output;
    EXPECT_EQ(folder.Read("sprite.dc6"), tiles);
  }
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// A palette in which index 16 has the colour of index 0 (the transparent
// index) and 201 that of 200; a sprite painted in all four and another index,
// its sheet written as PNG, then saved by an editor as RGBA (alpha 0 for the
// transparent index, colours for the rest).
TEST(SpriteRoundTrip, ColoursAtSeveralIndicesKeepTheirIndicesWhileTheSourceIsBeside) {
  Palette palette = fixtures::DistinctColours();
  std::copy_n(palette.begin(), 3, palette.begin() + 3 * 16);
  std::copy_n(palette.begin() + 3 * 200, 3, palette.begin() + 3 * 201);
  const int paints[] = {16, 200, 201, 5};
  std::vector<SpriteTestFrame> frames;
  for (int i = 0; i < 2; ++i) {
    SpriteTestFrame f = testing::RandomFrame(6, 5, i - 3, 2 * i, static_cast<std::uint32_t>(i), 0, 0);
    for (std::size_t p = 0; p < f.pixels.size(); ++p) f.pixels[p] = p % 7 == 3 ? kClear : paints[(p + i) % 4];
    frames.push_back(f);
  }
  ScratchFolder folder;
  folder.Write("units.pal", fixtures::PaletteFileOf(palette));
  const ByteList original = BuildSpriteDc6(Sprite(1, 2, frames));
  folder.Write("sprite.dc6", original);
  ASSERT_EQ(folder.Run({"sprite.dc6", "-sheet", "-png", "-pal", "units.pal", "-transcol", "0"}).exit_status, 0);

  const ImageBuffer sheet = ReadPngSheet(folder.Read("sprite.png")).picture;
  fixtures::PngRecipe rgba;
  rgba.width = sheet.width;
  rgba.height = sheet.height;
  rgba.colour_type = 6;
  std::size_t repeated_pixels = 0;  // of the colour of 200 and 201
  for (const std::uint8_t index : sheet.pixels) {
    for (int c = 0; c < 3; ++c) rgba.samples.push_back(index == 0 ? 0 : palette[3 * index + c]);
    rgba.samples.push_back(index == 0 ? 0 : 255);
    repeated_pixels += index == 200 || index == 201;
  }
  ASSERT_GT(repeated_pixels, 0u);
  folder.Write("sprite.png", fixtures::BuildPng(rgba));

  // The DC6 file the sheet was made from is beside the manifest: every pixel keeps its index.
  testing::RunResult run = folder.Run({"sprite.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output.find("guessed"), std::string::npos) << run.output;
  EXPECT_EQ(folder.Read("sprite.dc6"), original);

  // Without it, opaque pixels never take the transparent index, and 201 is a guess: the lowest, 200.
  std::filesystem::remove(folder / "sprite.dc6");
  run = folder.Run({"-q", "sprite.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output, std::to_string(repeated_pixels) +
                            " pixels had their index guessed: their colours stand at several indices of the palette, "
                            "and no earlier index of theirs is known: each took the lowest, never the transparent "
                            "index for an opaque pixel\n");
  const ReadSprite expected = testing::ReadSpriteDc6(original);
  const ReadSprite rebuilt = testing::ReadSpriteDc6(folder.Read("sprite.dc6"));
  for (std::size_t i = 0; i < expected.pixels.size(); ++i)
    for (std::size_t p = 0; p < expected.pixels[i].size(); ++p)
      EXPECT_EQ(rebuilt.pixels[i][p], expected.pixels[i][p] == 201 ? 200 : expected.pixels[i][p]) << i << ", " << p;

  // The DC6 file beside it edited with its size kept (a pixel of 201 painted 200): not the file the sheet was
  // made from, so none of its indices is taken.
  std::vector<SpriteTestFrame> edited = frames;
  *std::find(edited[0].pixels.begin(), edited[0].pixels.end(), 201) = 200;
  const ByteList edited_dc6 = BuildSpriteDc6(Sprite(1, 2, edited));
  ASSERT_EQ(edited_dc6.size(), original.size());
  folder.Write("sprite.dc6", edited_dc6);
  run = folder.Run({"-q", "sprite.json"});
  EXPECT_EQ(run.output.find(std::to_string(repeated_pixels) + " pixels had their index guessed"), 0u) << run.output;

  // With the DC6 file beside it again, a pixel of 5 repainted in the colour of 200 and 201 does not keep 5, the
  // index it had: it is a guess between the two.
  folder.Write("sprite.dc6", original);
  const std::size_t repainted = static_cast<std::size_t>(std::find(sheet.pixels.begin(), sheet.pixels.end(), 5) - sheet.pixels.begin());
  ASSERT_LT(repainted, sheet.pixels.size());
  for (int c = 0; c < 3; ++c) rgba.samples[4 * repainted + static_cast<std::size_t>(c)] = palette[3 * 200 + c];
  folder.Write("sprite.png", fixtures::BuildPng(rgba));
  run = folder.Run({"-q", "sprite.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output.find("1 pixel had its index guessed"), 0u) << run.output;
  const ReadSprite repaint = testing::ReadSpriteDc6(folder.Read("sprite.dc6"));
  int changed = 0;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i)
    for (std::size_t p = 0; p < expected.pixels[i].size(); ++p)
      if (repaint.pixels[i][p] != expected.pixels[i][p]) {
        EXPECT_EQ(expected.pixels[i][p], 5);
        EXPECT_EQ(repaint.pixels[i][p], 200);
        ++changed;
      }
  EXPECT_EQ(changed, 1);
}

// An indexed picture with its own transparency: an opaque pixel of the
// -transcol index keeps its colour at another index rather than vanishing.
TEST(SpriteRoundTrip, AnOpaquePixelOfTheTransparentIndexTakesAnotherIndexOfItsColour) {
  Palette palette = fixtures::DistinctColours();
  std::copy_n(palette.begin(), 3, palette.begin() + 3 * 16);  // 16 holds the colour of 0
  ScratchFolder folder;
  folder.Write("units.pal", fixtures::PaletteFileOf(palette));
  fixtures::PngRecipe png;
  png.width = 3;
  png.height = 1;
  png.samples = {0, 1, 5};
  png.plte.assign(palette.begin(), palette.end());
  png.plte[3 * 255] ^= 1;  // an unused entry: not the same palette, so each colour is matched
  png.trns = {255, 0};  // entry 1 transparent, entry 0 opaque
  folder.Write("pic.png", fixtures::BuildPng(png));
  const testing::RunResult run = folder.Run({"pic.png", "-pal", "units.pal", "-transcol", "0"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const ReadSprite read = testing::ReadSpriteDc6(folder.Read("pic.dc6"));
  ASSERT_EQ(read.pixels.size(), 1u);
  EXPECT_EQ(read.pixels[0], (std::vector<int>{16, kClear, 5}));
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// The sprite of FramesShareOneOriginAndTheGivenTranscol: cells of 4 x 3 with
// the origin at the bottom-left of each, frame 0 (10) at the origin, frame 1
// (20) three columns right and two rows up of it, a gutter column at x 4.
// The sprite of PixelsPaintedInACellAreKeptAndTheGutterIsIgnored, with the
// sheet edited: the notice of the pixels left out says where the first lies.
TEST(SpriteRoundTrip, PixelsLeftOutAreNamedWhereTheyLie) {
  struct Case {
    const char* what;
    int grow_by;        // columns added to the sheet's right edge
    int frame0_x;       // where the manifest puts frame 0's rectangle (0: in its cell)
    int x, y;           // the pixel painted
    std::string place;  // the notice's end
  };
  const Case cases[] = {
      {"in the gutter", 0, 0, 4, 1, "the first at x 4, y 1, in a gutter between the cells\n"},
      {"beyond the last cell", 2, 0, 10, 0, "the first at x 10, y 0, beyond the last cell\n"},
      // A frame moved out of its cell by hand keeps its rectangle: what is painted in its cell is not its own.
      {"in the cell of a frame moved out of it", 0, 4, 1, 1,
       "the first at x 1, y 1, in direction 0 frame 0's cell, outside its rectangle\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
    ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-transcol", "5"}).exit_status, 0);
    const ImageBuffer sheet = DecodeSheet(folder.Read("walk.pcx"));
    ImageBuffer edited{sheet.width + c.grow_by, sheet.height, Bytes()};
    edited.pixels.assign(static_cast<std::size_t>(edited.width * edited.height), 5);
    for (int y = 0; y < sheet.height; ++y) std::copy_n(sheet.Row(y), sheet.width, edited.Row(y));
    edited.Row(c.y)[c.x] = 7;
    folder.Write("walk.pcx", testing::ExpectedPcxWithDefaultPalette(edited));
    nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read("walk.json")));
    if (c.frame0_x != 0) manifest["frames"][0]["x"] = c.frame0_x;
    folder.WriteText("walk.json", manifest.dump(2));

    const testing::RunResult run = folder.Run({"-q", "walk.json"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with(c.frame0_x != 0 ? "2 pixels of the sheet lie outside every frame's rectangle "
                                                         "and are left out, "
                                                       : "1 pixel of the sheet lies outside every frame's rectangle "
                                                         "and is left out, "))
        << run.output;
    EXPECT_TRUE(run.output.ends_with(c.place)) << run.output;
    const ReadSprite rebuilt = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
    EXPECT_EQ(rebuilt.blocks[0][1], 1) << "frame 0 keeps its width";
    EXPECT_EQ(rebuilt.blocks[0][2], 1) << "frame 0 keeps its height";
  }
}

TEST(SpriteRoundTrip, PixelsPaintedInACellAreKeptAndTheGutterIsIgnored) {
  ScratchFolder folder;
  folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-transcol", "5"}).exit_status, 0);
  ImageBuffer sheet = DecodeSheet(folder.Read("walk.pcx"));
  sheet.Row(1)[1] = 7;  // frame 0's cell, above and right of its pixel
  sheet.Row(2)[6] = 8;  // frame 1's cell, at its origin's row, one column right of it
  sheet.Row(1)[4] = 9;  // the gutter: a guide line
  folder.Write("walk.pcx", testing::ExpectedPcxWithDefaultPalette(sheet));

  testing::RunResult run = folder.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  for (const std::string line :
       {"Direction 0 frame 0: pixels painted outside its rectangle are kept: it grows to 2 x 2, its offsets to 0, 0\n",
        "Direction 0 frame 1: pixels painted outside its rectangle are kept: it grows to 3 x 3, its offsets to 1, 0\n",
        "1 pixel of the sheet lies outside every frame's rectangle and is left out, the first at x 4, y 1, in a gutter "
            "between the cells\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
  const ReadSprite rebuilt = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
  EXPECT_EQ(rebuilt.blocks[0], (std::array<std::int64_t, 6>{0, 2, 2, 0, 0, 0}));
  EXPECT_EQ(rebuilt.blocks[1], (std::array<std::int64_t, 6>{0, 3, 3, 1, 0, 0}));
  EXPECT_EQ(rebuilt.pixels[0], (std::vector<int>{kClear, 7, 10, kClear}));
  EXPECT_EQ(rebuilt.pixels[1], (std::vector<int>{kClear, kClear, 20, kClear, kClear, kClear, 8, kClear, kClear}));

  // The frames grow as ever under -q; only the pixels left out are named.
  run = folder.Run({"-q", "walk.json"});
  EXPECT_EQ(run.output,
            "1 pixel of the sheet lies outside every frame's rectangle and is left out, the first at x 4, y 1, in a "
            "gutter between the cells\n");

  // A manifest written by hand, without the cell grid: no cell to grow a
  // frame over, so the frames keep their rectangles and every pixel painted
  // outside them is counted as left out, under -q too.
  nlohmann::ordered_json manifest = nlohmann::ordered_json::parse(TextOf(folder.Read("walk.json")));
  manifest.erase("cell");
  folder.WriteText("walk.json", manifest.dump(2));
  run = folder.Run({"-q", "walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output,
            "3 pixels of the sheet lie outside every frame's rectangle and are left out, the first at x 1, y 1: the "
            "manifest has no \"cell\" record to grow the frames over\n");
  EXPECT_EQ(folder.Read("walk.dc6"), TwoFramesAroundTheOrigin());
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// The sheet of TwoFramesAroundTheOrigin as an editor saves it in RGBA, with
// the pixels at `painted` in a colour that the palette lacks, or with
// `half_clear` in their own colour, half transparent.
ByteList RgbaSheetWithForeignColour(const ImageBuffer& sheet, int transcol,
                                    const std::vector<std::pair<int, int>>& painted, bool half_clear = false) {
  const Palette palette = ActivePalette();
  std::uint32_t foreign = 0x010203;
  while (FirstIndexOf(palette, foreign) >= 0) ++foreign;
  fixtures::PngRecipe rgba;
  rgba.width = sheet.width;
  rgba.height = sheet.height;
  rgba.colour_type = 6;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x) {
      const bool here = std::find(painted.begin(), painted.end(), std::pair{x, y}) != painted.end();
      const bool foreign_here = here && !half_clear;
      const std::uint8_t index = sheet.Row(y)[x];
      for (int c = 0; c < 3; ++c)
        rgba.samples.push_back(foreign_here ? (foreign >> (8 * c)) & 0xFF : palette[3 * index + c]);
      rgba.samples.push_back(here && half_clear ? 128 : !foreign_here && index == transcol ? 0 : 255);
    }
  return fixtures::BuildPng(rgba);
}

TEST(SpriteRoundTrip, AColourNotInThePaletteNamesTheFrameAndTheGutterIsNeverRefused) {
  ScratchFolder folder;
  folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-png", "-transcol", "5"}).exit_status, 0);
  const ByteList original = folder.Read("walk.dc6");
  const ImageBuffer sheet = ReadPngSheet(folder.Read("walk.png")).picture;

  // In frame 0's cell beside its pixel, then in frame 1's one pixel: refused, and nothing written.
  folder.Write("walk.png", RgbaSheetWithForeignColour(sheet, 5, {{2, 2}, {1, 1}}));
  std::filesystem::remove(folder / "walk.dc6");
  testing::RunResult run = folder.Run({"walk.json"});
  EXPECT_EQ(run.exit_status, 1);
  const std::string report = run.output.substr(run.output.find("************ ERROR ************\n") + 32);
  EXPECT_TRUE(report.starts_with("Colour not in the palette: walk.png\n2 pixels have colours outside the palette of "
                                 "walk.json, the first "))
      << report;
  EXPECT_NE(report.find(" (red, green, blue) in direction 0 frame 0's cell, outside its rectangle, at x 1, y 1 of "
                        "the sheet; paint only with the palette's colours, give -remap nearest or -remap dither to "
                        "take the nearest of them, or give -pal with the palette the sheet is painted in. Antialiased drawing "
                        "makes such pixels: draw with antialiasing off (ImageMagick +antialias, GIMP's Pencil tool), "
                        "or give -remap nearest\n"),
            std::string::npos)
      << report;
  EXPECT_FALSE(folder.Exists("walk.dc6"));
  folder.Write("walk.png", RgbaSheetWithForeignColour(sheet, 5, {{8, 0}}));
  run = folder.Run({"walk.json"});
  EXPECT_NE(run.output.find("in direction 0 frame 1, x 0, y 0 of the frame (x 8, y 0 of the sheet)"),
            std::string::npos)
      << run.output;

  // A guide line of that colour down the gutter (x 4) is left out, never refused.
  folder.Write("walk.png", RgbaSheetWithForeignColour(sheet, 5, {{4, 0}, {4, 1}, {4, 2}}));
  run = folder.Run({"walk.json"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("3 pixels of the sheet lie outside every frame's rectangle and are left out, the first "
                            "at x 4, y 0, in a gutter between the cells\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder.Read("walk.dc6"), original);
}

// Frame 1's one pixel, at x 8, y 0 of the sheet, made half transparent in the
// two ways an editor saves it: an RGBA pixel (matched by colour) or an
// indexed pixel of a half transparent entry (its index kept). Either refusal
// names the frame and the pixel's place in it, as colour refusals do.
TEST(SpriteRoundTrip, APartlyTransparentPixelIsPlacedInItsFrame) {
  ScratchFolder folder;
  folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-png", "-transcol", "5"}).exit_status, 0);
  const ImageBuffer sheet = ReadPngSheet(folder.Read("walk.png")).picture;
  ASSERT_EQ(sheet.Row(0)[8], 20);
  ByteList trns(21, 255);
  trns[5] = 0;
  trns[20] = 128;
  const std::pair<const char*, ByteList> sheets[] = {
      {"an RGBA sheet", RgbaSheetWithForeignColour(sheet, 5, {{8, 0}}, true)},
      {"an indexed sheet", ResavedSheet(sheet, ActivePalette(), trns)},
  };
  for (const auto& [kind, file] : sheets) {
    folder.Write("walk.png", file);
    const testing::RunResult run = folder.Run({"walk.json"});
    EXPECT_EQ(run.exit_status, 1) << kind;
    EXPECT_NE(run.output.find("at direction 0 frame 1, x 0, y 0 of the frame (x 8, y 0 of the sheet)"),
              std::string::npos)
        << kind << ": " << run.output;
    EXPECT_NE(run.output.find("alpha 128"), std::string::npos) << kind << ": " << run.output;
  }
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// With -remap, colours the palette lacks take the nearest palette colour: one
// notice a frame; a guide line between the cells is not counted.
TEST(SpriteRoundTrip, ARemappedSheetCountsEachFrame) {
  ScratchFolder folder;
  folder.Write("walk.dc6", TwoFramesAroundTheOrigin());
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet", "-png", "-transcol", "5"}).exit_status, 0);
  const ImageBuffer sheet = ReadPngSheet(folder.Read("walk.png")).picture;
  folder.Write("walk.png", RgbaSheetWithForeignColour(sheet, 5, {{1, 1}, {8, 0}, {4, 0}}));
  const testing::RunResult run = folder.Run({"walk.json", "-remap", "nearest", "-q"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  for (const char* frame : {"direction 0 frame 0: 1 pixel took", "direction 0 frame 1: 1 pixel took"})
    EXPECT_NE(run.output.find(std::string(frame) + " the nearest colours of the palette of walk.json (-remap "
                                                   "nearest), the largest OKLab distance "),
              std::string::npos)
        << run.output;
  EXPECT_EQ(run.output.find("2 pixels took"), std::string::npos) << run.output;
  const testing::ReadSprite rebuilt = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
  const testing::ReadSprite original = testing::ReadSpriteDc6(TwoFramesAroundTheOrigin());
  // Frame 0 grows over the remapped pixel painted in its cell beside it; frame 1 keeps its place.
  ASSERT_EQ(rebuilt.blocks.size(), 2u);
  EXPECT_EQ(rebuilt.blocks[0][1], 2);
  EXPECT_EQ(rebuilt.blocks[1], original.blocks[1]);
  EXPECT_NE(rebuilt.pixels[1][0], testing::kClear);
}

}  // namespace
}  // namespace tilecast
