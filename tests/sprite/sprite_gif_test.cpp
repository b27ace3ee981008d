// Animated previews through the real binary: one GIF per direction, every
// frame at its offsets around the one origin, the transparent index as the
// GIF's transparent colour, the active palette and the -delay.
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "fixtures/pictures.h"
#include "sprite/sprite_fixtures.h"
#include "support/gif_reading.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::ByteList;
using testing::kClear;
using testing::ScratchFolder;
using testing::SpriteTestFile;
using testing::SpriteTestFrame;

// Two directions of three frames at assorted offsets, some pixels clear; no pixel uses index 77.
SpriteTestFile WalkingSprite() {
  SpriteTestFile sprite;
  sprite.directions = 2;
  sprite.frames = 3;
  // Together the six frames span x -4 to 12 and y -11 to 3, a 17 x 15 box. Direction 0 sets its
  // left and bottom edges and direction 1 its right and top, so a box taken for each direction
  // alone would have the wrong size.
  const int offsets[6][2] = {{0, 0}, {-4, 3}, {2, -5}, {-1, 1}, {6, 0}, {0, -9}};
  for (int i = 0; i < 6; ++i)
    sprite.blocks.push_back(
        testing::RandomFrame(3 + i, 8 - i, offsets[i][0], offsets[i][1], static_cast<std::uint32_t>(i + 1), 77));
  return sprite;
}

// A failed ASSERT leaves only this helper, and the calling test goes on; the one on the frame
// count keeps the loop from indexing past the decoded frames. Cells lie direction by direction:
// with 3 frames each, direction 1 frame 2 is cell 5.
void ExpectFramesAreCells(const testing::ReadGif& gif, const testing::SpriteCells& cells, int direction, int frames) {
  ASSERT_TRUE(gif.read) << gif.fault;
  EXPECT_EQ(gif.width, cells.width);
  EXPECT_EQ(gif.height, cells.height);
  EXPECT_TRUE(gif.loops);
  ASSERT_EQ(gif.frames.size(), static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f)
    EXPECT_EQ(gif.frames[static_cast<std::size_t>(f)], cells.cells[static_cast<std::size_t>(direction * frames + f)])
        << "direction " << direction << " frame " << f;
}

TEST(SpriteGif, OneAnimationPerDirectionAroundTheOneOrigin) {
  ScratchFolder folder;
  const SpriteTestFile sprite = WalkingSprite();
  folder.Write("walk.dc6", testing::BuildSpriteDc6(sprite));
  const Palette colours = fixtures::DistinctColours();
  folder.Write("units.pal", fixtures::PaletteFileOf(colours));
  const testing::RunResult run = folder.Run({"walk.dc6", "-gif", "-transcol", "77", "-pal", "units.pal"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // Filled with the -transcol value, so clear pixels and uncovered parts of a cell must both
  // decode to index 77.
  const testing::SpriteCells cells = testing::CellsAroundOrigin(sprite, 77);
  EXPECT_NE(run.output.find("Wrote walk-d0.gif....\nWrote walk-d1.gif....\nAnimation size " +
                            std::to_string(cells.width) + " x " + std::to_string(cells.height) +
                            ": Directions:2 Frames:3 Delay:100ms Transcol:77\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"units.pal", "walk-d0.gif", "walk-d1.gif", "walk.dc6"}))
      << "-gif alone writes the animations only";
  for (int direction = 0; direction < 2; ++direction) {
    const testing::ReadGif gif = testing::DecodeGif(folder.Read("walk-d" + std::to_string(direction) + ".gif"));
    ExpectFramesAreCells(gif, cells, direction, 3);
    EXPECT_EQ(gif.colours, ByteList(colours.begin(), colours.end()));
    // GIF counts delays in hundredths of a second, so the 100 ms used when no -delay is given is
    // stored as 10.
    for (const GraphicsControlBlock& control : gif.controls) {
      EXPECT_EQ(control.TransparentColor, 77);
      EXPECT_EQ(control.DelayTime, 10);
    }
  }
}

TEST(SpriteGif, BesideTheSheetWithTheSheetsTransparentIndexAndTheDelayGiven) {
  ScratchFolder folder;
  SpriteTestFile sprite = WalkingSprite();
  // The same six blocks regrouped as one direction: the box does not change, but the single
  // animation is named walk.gif, without a -d0.
  sprite.directions = 1;
  sprite.frames = 6;
  folder.Write("walk.dc6", testing::BuildSpriteDc6(sprite));
  const testing::RunResult run = folder.Run({"walk.dc6", "-sheet", "-gif", "-delay", "250"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"walk.dc6", "walk.gif", "walk.json", "walk.pcx"}));
  // Without -transcol the sheet's own pick, an index no visible pixel uses, is transparent.
  const ByteList text = folder.Read("walk.json");
  const nlohmann::json manifest = nlohmann::json::parse(std::string(text.begin(), text.end()));
  // The run picks this index itself, so it is read from the manifest; the animation has to use the
  // same one as the sheet.
  const int transcol = manifest["transcol"].get<int>();
  const testing::ReadGif gif = testing::DecodeGif(folder.Read("walk.gif"));
  ExpectFramesAreCells(gif, testing::CellsAroundOrigin(sprite, static_cast<std::uint8_t>(transcol)), 0, 6);
  for (const GraphicsControlBlock& control : gif.controls) {
    EXPECT_EQ(control.TransparentColor, transcol);
    EXPECT_EQ(control.DelayTime, 25);
  }
}

TEST(SpriteGif, RefusalsWriteNothing) {
  // A frame 70000 wide: a PNG sheet holds it, a GIF cannot.
  SpriteTestFile apart;
  apart.frames = 2;
  apart.blocks = {testing::RandomFrame(1, 1, 0, 0, 1), testing::RandomFrame(70000, 1, 0, 0, 2)};
  const struct {
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      {{"s.dc6", "-gif", "-delay", "655351"},
       testing::ErrorReport("Invalid -delay value 655351\n", "See tilecast --help for the options.\n")},
      {{"s.dc6", "-gif", "-delay", "-1"},
       testing::ErrorReport("Invalid -delay value -1\n", "See tilecast --help for the options.\n")},
      {{"s.dc6", "-gif", "-png"}, testing::ErrorReport("Frames too large for gif: 70000 x 1\n")},
      {{"s.dc6", "-gif", "-png", "-sheet"}, testing::ErrorReport("Frames too large for gif: 70000 x 1\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ScratchFolder folder;
    folder.Write("s.dc6", testing::BuildSpriteDc6(apart));
    const testing::RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"s.dc6"});
  }
}

// The animations are read from the sheet where its cells lie: a frame the
// size of the pixel limit (256 MiB) takes one picture of memory, not two.
TEST(SpriteGif, ALimitSizedFrameTakesOnePictureOfMemory) {
  ScratchFolder folder;
  SpriteTestFile empty;
  SpriteTestFrame frame;
  frame.width = frame.height = 16384;
  empty.blocks = {frame};
  folder.Write("empty.dc6", testing::BuildSpriteDc6(empty, {ByteList{}}));  // every pixel transparent
  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
  limits.address_space = std::uint64_t{448} << 20;
#endif
  const testing::RunResult run = folder.Run({"empty.dc6", "-gif"}, limits);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote empty.gif....\nAnimation size 16384 x 16384: Directions:1 Frames:1"),
            std::string::npos)
      << run.output;
}

#ifndef _WIN32  // a file-size limit (RLIMIT_FSIZE)
TEST(SpriteGif, AFailedWriteLeavesTheOldAnimationAndNoTemporary) {
  ScratchFolder folder;
  SpriteTestFile noise;
  noise.frames = 4;
  for (int i = 0; i < 4; ++i)
    noise.blocks.push_back(testing::RandomFrame(120, 120, 0, 0, static_cast<std::uint32_t>(i + 1), -1, 0));
  folder.Write("noise.dc6", testing::BuildSpriteDc6(noise));
  const ByteList old = {'o', 'l', 'd'};
  folder.Write("noise.gif", old);
  testing::RunLimits limits;
  limits.file_size = 16 * 1024;  // writes past 16 KiB fail with EFBIG, well inside the animation
  const testing::RunResult run = folder.Run({"noise.dc6", "-gif"}, limits);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.output.ends_with(testing::ErrorReport("Cannot write noise.gif\n", testing::SystemReason(EFBIG))))
      << run.output;
  EXPECT_EQ(folder.Read("noise.gif"), old);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"noise.dc6", "noise.gif"}));
}
#endif

}  // namespace
}  // namespace tilecast
