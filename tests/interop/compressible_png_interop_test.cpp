// Pillow's PNG files of pictures that compress very well: mostly one index,
// at sizes whose image data (a filter byte and the row, for every row) lies
// around each multiple of 256 KiB, where a reader that stops inflating with
// output still held by the engine finds the image data ending before the last
// row. Each reads as Pillow reads it, as a plain input and as a manifest's
// sheet. Skipped, visibly, where Pillow is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "interop/interop_support.h"
#include "sprite/sprite_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::kPeers;
using testing::RunResult;
using testing::ScratchFolder;

struct Size {
  int width;
  int height;
  int squares;  // filled squares on the empty picture
};

constexpr std::int64_t kPiece = std::int64_t{256} << 10;

// The sizes first seen refused, then for rows of several lengths the heights
// whose image data ends just below, on and just past each of the first
// multiples of 256 KiB.
std::vector<Size> Sizes() {
  std::vector<Size> sizes = {{512, 512, 0}, {1024, 256, 0}, {513, 512, 0}, {512, 1024, 0}, {512, 512, 6}};
  for (const int width : {255, 511, 600, 1023}) {
    for (const std::int64_t multiple : {1, 2, 3}) {
      const int on_or_below = static_cast<int>(multiple * kPiece / (width + 1));
      for (int more = 0; more <= 2; ++more) sizes.push_back({width, on_or_below + more, 2});
    }
  }
  return sizes;
}

std::string Describe(const Size& size) {
  const std::int64_t data = std::int64_t{size.height} * (size.width + 1);
  return std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + std::to_string(size.squares) +
         " squares, " + std::to_string(data) + " bytes of image data (" + std::to_string(data % kPiece) +
         " past a multiple of 256 KiB)";
}

// Index 0 all over but for 9 x 9 squares of indices 1, 2, ... spread over the picture.
ByteList MostlyEmpty(const Size& size) {
  ByteList indices(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), 0);
  for (int k = 0; k < size.squares; ++k) {
    const int left = (13 + 71 * k) % std::max(size.width - 9, 1);
    const int top = (7 + 53 * k) % std::max(size.height - 9, 1);
    for (int y = top; y < std::min(top + 9, size.height); ++y)
      for (int x = left; x < std::min(left + 9, size.width); ++x)
        indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(k + 1);
  }
  return indices;
}

// The width and height an IHDR gives.
std::pair<int, int> PngSize(const ByteList& file) {
  const auto u32 = [&](std::size_t at) {
    return static_cast<int>((std::uint32_t{file.at(at)} << 24) | (std::uint32_t{file.at(at + 1)} << 16) |
                            (std::uint32_t{file.at(at + 2)} << 8) | file.at(at + 3));
  };
  return {u32(16), u32(20)};
}

class CompressiblePng : public testing::PeerTest {};

TEST_P(CompressiblePng, ReadsAsPillowReadsItAsAnInput) {
  for (const Size& size : Sizes()) {
    SCOPED_TRACE(Describe(size));
    ScratchFolder folder;
    folder.Write("indices.bin", MostlyEmpty(size));
    folder.Write("palette.rgb", testing::ColourfulPalette());
    const RunResult written =
        folder.RunProgram({"/usr/bin/python3", kPeers, "write_png", peer(), std::to_string(size.width),
                           std::to_string(size.height), "indices.bin", "palette.rgb", "art.png"});
    ASSERT_EQ(written.exit_status, 0) << written.output;
    const RunResult read =
        folder.RunProgram({"/usr/bin/python3", kPeers, "read_png", peer(), "art.png", "peer.rgba", "peer.idx"});
    ASSERT_EQ(read.exit_status, 0) << read.output;
    int width = 0, height = 0;
    std::istringstream(read.output) >> width >> height;
    ASSERT_EQ(std::make_pair(width, height), std::make_pair(size.width, size.height));
    const ByteList peer_indices = folder.Read("peer.idx");

    const RunResult run = folder.Run({"art.png"});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) continue;  // every refused size is listed
    EXPECT_TRUE(folder.Read("art.dc6") ==
                testing::ExpectedDc6(ImageBuffer{size.width, size.height, Bytes(peer_indices.begin(), peer_indices.end())},
                                     false, 0));
  }
}

// A sprite of one frame of the size, mostly transparent: its sheet, saved
// again by the peer, rebuilds the same DC6 file.
TEST_P(CompressiblePng, ReadsAsPillowReadsItAsAManifestsSheet) {
  for (const Size& size : Sizes()) {
    SCOPED_TRACE(Describe(size));
    ScratchFolder folder;
    const ByteList indices = MostlyEmpty(size);
    testing::SpriteTestFrame frame;
    frame.width = size.width;
    frame.height = size.height;
    for (const std::uint8_t index : indices) frame.pixels.push_back(index == 0 ? testing::kClear : index);
    testing::SpriteTestFile sprite;
    sprite.blocks = {frame};
    const ByteList original = testing::BuildSpriteDc6(sprite);
    folder.Write("walk.dc6", original);
    RunResult run = folder.Run({"walk.dc6", "-sheet", "-png"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // The sheet is the frame itself, so that its image data lies where the size puts it.
    ASSERT_EQ(PngSize(folder.Read("walk.png")), std::make_pair(size.width, size.height));

    const RunResult resaved =
        folder.RunProgram({"/usr/bin/python3", kPeers, "resave_png", peer(), "walk.png", "resaved.png"});
    ASSERT_EQ(resaved.exit_status, 0) << resaved.output;
    std::filesystem::rename(folder / "resaved.png", folder / "walk.png");
    std::filesystem::remove(folder / "walk.dc6");
    run = folder.Run({"walk.json"});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) continue;  // every refused size is listed
    EXPECT_EQ(testing::SpriteDifference(testing::ReadSpriteDc6(original), testing::ReadSpriteDc6(folder.Read("walk.dc6"))),
              "");
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, CompressiblePng, ::testing::Values("pillow"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tilecast
