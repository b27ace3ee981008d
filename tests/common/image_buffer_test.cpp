/*
 * Checks that a new picture gets width times height pixels, all set to the fill taken from
 * transcol, and that impossible sizes end in an error report.
 */
#include "common/image_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "common/fatal_error.h"

namespace tilecast {
namespace {

TEST(NewImageBuffer, FillsWithTheLowEightBitsOfTranscol) {
  // 300 is 256 + 44, so 44 remains; -1 has all its low bits set and gives 255.
  const std::pair<int, std::uint8_t> cases[] = {{0, 0}, {5, 5}, {300, 44}, {-1, 255}};
  for (const auto& [transcol, expected_fill] : cases) {
    const std::uint8_t fill = expected_fill;  // a plain copy: lambdas may not capture structured bindings
    ConversionState state;
    state.transcol = transcol;
    const ImageBuffer picture = NewImageBuffer(state, 7, 3);
    ASSERT_EQ(picture.pixels.size(), 21u);
    EXPECT_TRUE(std::all_of(picture.pixels.begin(), picture.pixels.end(), [&](std::uint8_t p) { return p == fill; }))
        << "transcol " << transcol;
  }
  ConversionState state;
  // A width of zero is no error: the picture simply has no pixels.
  EXPECT_TRUE(NewImageBuffer(state, 0, 5).pixels.empty());
}

TEST(NewImageBuffer, RefusesSizesThatCannotBeHad) {
  ConversionState state;
  // The sizes are 64-bit because 1 << 40 cut to 32 bits would be 0, which is an acceptable width.
  for (const auto& [width, height] :
       {std::pair<std::int64_t, std::int64_t>{INT32_MAX, INT32_MAX}, {-1, 4}, {std::int64_t{1} << 40, 1}}) {
    try {
      NewImageBuffer(state, width, height);
      ADD_FAILURE() << width << " x " << height << " was allocated";
    } catch (const FatalErrorReport& error) {
      EXPECT_STREQ(error.what(), "Not enough memory\n");
    }
  }
}

}  // namespace
}  // namespace tilecast
