#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "convert/dc6_to_picture.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"

namespace tilecast {
namespace {

using fixtures::BuildDc6;
using fixtures::ByteList;
using fixtures::Dc6Block;

// A block whose every pixel is `value` (widths up to 127 take one literal per row).
Dc6Block Filled(int width, int height, std::uint8_t value) {
  Dc6Block block;
  block.width = width;
  block.height = height;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; c += 127) {
      const int count = std::min(127, width - c);
      block.stream.push_back(static_cast<std::uint8_t>(count));
      block.stream.insert(block.stream.end(), static_cast<std::size_t>(count), value);
    }
    block.stream.push_back(0x80);
  }
  return block;
}

ImageBuffer Join(const std::vector<Dc6Block>& blocks, int transcol = 0) {
  ConversionState state;
  state.transcol = transcol;
  const ByteList file = BuildDc6(blocks);
  return JoinTilesDC6(state, "", GetFileInfoDC6(file));
}

TEST(JoinTilesDC6, NarrowBlocksEachOpenARow) {
  const ImageBuffer picture = Join({Filled(50, 10, 1), Filled(60, 20, 2), Filled(70, 30, 3)}, 9);
  ASSERT_EQ(picture.width, 70);
  ASSERT_EQ(picture.height, 60);
  // Top-left corners at rows 0, 10 and 30 of column 0; the rest keeps the fill.
  EXPECT_EQ(picture.Row(0)[49], 1);
  EXPECT_EQ(picture.Row(0)[50], 9);
  EXPECT_EQ(picture.Row(9)[0], 1);
  EXPECT_EQ(picture.Row(10)[0], 2);
  EXPECT_EQ(picture.Row(29)[59], 2);
  EXPECT_EQ(picture.Row(29)[60], 9);
  EXPECT_EQ(picture.Row(30)[0], 3);
  EXPECT_EQ(picture.Row(59)[69], 3);
}

TEST(JoinTilesDC6, FullWidthTilesContinueTheRow) {
  // Four 256 x 256 tiles (a 512 x 512 picture written as tiles) join as one row.
  std::vector<Dc6Block> tiles;
  for (std::uint8_t v = 1; v <= 4; ++v) tiles.push_back(Filled(256, 256, v));
  const ImageBuffer picture = Join(tiles);
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 256);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(picture.Row(100)[t * 256 + 3], t + 1);

  // 300 x 600 as the writer cuts it: every tile back in its place.
  const ImageBuffer restored = Join({Filled(256, 256, 1), Filled(44, 256, 2), Filled(256, 256, 3), Filled(44, 256, 4),
                                     Filled(256, 88, 5), Filled(44, 88, 6)});
  ASSERT_EQ(restored.width, 300);
  ASSERT_EQ(restored.height, 600);
  EXPECT_EQ(restored.Row(0)[255], 1);
  EXPECT_EQ(restored.Row(255)[256], 2);
  EXPECT_EQ(restored.Row(256)[0], 3);
  EXPECT_EQ(restored.Row(511)[299], 4);
  EXPECT_EQ(restored.Row(512)[0], 5);
  EXPECT_EQ(restored.Row(599)[299], 6);
}

TEST(JoinTilesDC6, ClipsBlocksThatDoNotFitThePicture) {
  // Row 1: a 256 x 2 tile then a taller 3 x 4 one (its top above the picture);
  // row 2: one 2 x 1 block, so the picture is only 2 wide.
  const ImageBuffer picture = Join({Filled(256, 2, 1), Filled(3, 4, 2), Filled(2, 1, 3)}, 9);
  ASSERT_EQ(picture.width, 2);
  ASSERT_EQ(picture.height, 3);
  EXPECT_EQ(ByteList(picture.pixels.begin(), picture.pixels.end()), (ByteList{1, 1, 1, 1, 3, 3}));
}

TEST(DecodeFrameDC6, RefusesFramesTooLargeForPcxBeforeAllocating) {
  ConversionState state;
  const ByteList file = BuildDc6({{70000, 70000, 1, 0, {}}});
  const LoadedDc6 dc6 = GetFileInfoDC6(file);
  try {
    DecodeFrameDC6(state, dc6, 0);
    ADD_FAILURE();
  } catch (const FatalErrorReport& error) {
    EXPECT_STREQ(error.what(), "Picture too large for pcx: 70000 x 70000\n");
  }
}

}  // namespace
}  // namespace tilecast
