// tilecast's animated GIF previews as Pillow and ImageMagick show them: the
// number of frames, each frame's colours (the pixels at their offsets around
// the one origin) and transparency on the transparent index. A peer that is
// not installed has its tests skipped, visibly.
#include <gtest/gtest.h>

#include <sstream>

#include "interop/interop_support.h"
#include "sprite/sprite_fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ColourfulPalette;
using testing::kPeers;
using testing::ScratchFolder;

// Runs each test once per peer, whose name is the test parameter. A test puts a DC6 file into the
// scratch folder and then calls ExpectPeerShowsEveryFrame, which makes the GIFs, has the peer
// decode them and compares the result with pixels worked out from the DC6 file.
class GifInterop : public testing::PeerTest {
 protected:
  // Converts NAME.dc6 with -gif, the colourful palette and transparent index
  // `transcol`, and checks every GIF the peer opens against the file's frames.
  void ExpectPeerShowsEveryFrame(const std::string& name, int transcol) {
    folder_.Write("units.pal", ColourfulPalette());  // read as blue-green-red
    const testing::RunResult run =
        folder_.Run({name + ".dc6", "-gif", "-transcol", std::to_string(transcol), "-pal", "units.pal"});
    // A failed ASSERT leaves only this helper, not the test that called it, so the tests make this
    // call their last step.
    ASSERT_EQ(run.exit_status, 0) << run.output;
    ByteList colours = ColourfulPalette();
    // Swaps the first and third byte of each entry, turning the blue-green-red palette into the
    // red-green-blue order of the expected pixels.
    for (std::size_t i = 0; i < colours.size(); i += 3) std::swap(colours[i], colours[i + 2]);

    // The expected frames are read from the DC6 file, not from the GIF, so an error in writing the
    // GIF cannot hide in both sides of the comparison.
    const testing::ReadSprite read = testing::ReadSpriteDc6(folder_.Read(name + ".dc6"));
    const testing::SpriteTestFile sprite = SpriteOf(read);
    const testing::SpriteCells cells = testing::CellsAroundOrigin(sprite, static_cast<std::uint8_t>(transcol));
    std::vector<std::string> gifs;
    // One direction gives NAME.gif; three give NAME-d0.gif to NAME-d2.gif.
    for (int d = 0; d < sprite.directions; ++d)
      gifs.push_back(sprite.directions == 1 ? name + ".gif" : name + "-d" + std::to_string(d) + ".gif");
    for (std::size_t d = 0; d < gifs.size(); ++d) {
      SCOPED_TRACE(peer() + " " + gifs[d]);
      // The script prints the width, height and frame count, and leaves the decoded pixels in
      // shown.rgba.
      const testing::RunResult shown =
          folder_.RunProgram({"/usr/bin/python3", kPeers, "read_gif", peer(), gifs[d], "shown.rgba"});
      ASSERT_EQ(shown.exit_status, 0) << peer() << " could not read " << gifs[d];
      // Numbers missing from the script's output stay 0 and fail the checks below.
      int width = 0, height = 0, frames = 0;
      std::istringstream(shown.output) >> width >> height >> frames;
      EXPECT_EQ(width, cells.width);
      EXPECT_EQ(height, cells.height);
      ASSERT_EQ(frames, sprite.frames);
      // Four bytes a pixel, frame after frame: all zero on the transparent index, otherwise the
      // colour with alpha 255. Cells lie direction by direction, so with 4 frames, frame 1 of
      // direction 2 is cell 2 * 4 + 1 = 9.
      ByteList expected;
      for (int f = 0; f < sprite.frames; ++f)
        for (std::uint8_t index : cells.cells[d * static_cast<std::size_t>(sprite.frames) + static_cast<std::size_t>(f)])
          if (index == transcol)
            expected.insert(expected.end(), {0, 0, 0, 0});
          else
            expected.insert(expected.end(), {colours[3 * index], colours[3 * index + 1], colours[3 * index + 2], 255});
      // Compared inside EXPECT_TRUE so that a mismatch prints the message and not both pixel
      // buffers.
      EXPECT_TRUE(folder_.Read("shown.rgba") == expected) << "colours or transparency differ";
    }
  }

  static testing::SpriteTestFile SpriteOf(const testing::ReadSprite& read) {
    testing::SpriteTestFile sprite;
    // A direction count below 1 is taken as 1, which also selects the GIF name without a direction
    // number.
    sprite.directions = static_cast<std::int32_t>(std::max<std::int64_t>(read.header[4], 1));
    sprite.frames = static_cast<std::int32_t>(read.header[5]);
    for (std::size_t i = 0; i < read.blocks.size(); ++i) {
      testing::SpriteTestFrame frame;
      frame.width = static_cast<std::int32_t>(read.blocks[i][1]);
      frame.height = static_cast<std::int32_t>(read.blocks[i][2]);
      frame.offset_x = static_cast<std::int32_t>(read.blocks[i][3]);
      frame.offset_y = static_cast<std::int32_t>(read.blocks[i][4]);
      frame.pixels = read.pixels[i];
      sprite.blocks.push_back(frame);
    }
    return sprite;
  }
};

TEST_P(GifInterop, TheBundledExample) {
  std::filesystem::copy_file(std::string(TILECAST_SOURCE_DIR) + "/examples/sprite.pcx", folder_ / "sprite.pcx");
  // This first run makes the sprite.dc6 that the helper then converts to GIF.
  ASSERT_EQ(folder_.Run({"sprite.pcx", "-transcol", "0"}).exit_status, 0);
  ExpectPeerShowsEveryFrame("sprite", 0);
}

TEST_P(GifInterop, TheBundledWalk) {
  std::filesystem::copy_file(std::string(TILECAST_SOURCE_DIR) + "/examples/walk.dc6", folder_ / "walk.dc6");
  ExpectPeerShowsEveryFrame("walk", 0);
}

TEST_P(GifInterop, ASpriteOfSeveralDirections) {
  testing::SpriteTestFile sprite;
  sprite.directions = 3;
  sprite.frames = 4;
  // Twelve blocks are 3 directions of 4 frames. Sizes and offsets vary from block to block: block
  // 0 is 5 x 9 at (-3, -6) and block 6 is 7 x 8 at (3, -5), so a frame placed without its offset
  // would show.
  for (int i = 0; i < 12; ++i)
    sprite.blocks.push_back(testing::RandomFrame(5 + i % 4, 9 - i % 5, i % 7 - 3, i % 5 - 6,
                                                 static_cast<std::uint32_t>(i + 1), 200));
  folder_.Write("walk.dc6", testing::BuildSpriteDc6(sprite));
  ExpectPeerShowsEveryFrame("walk", 200);
}

// The parameter doubles as the test name's suffix, where googletest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Peers, GifInterop, ::testing::Values("pillow", "imagemagick"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tilecast
