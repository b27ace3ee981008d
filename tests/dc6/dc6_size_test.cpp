// The DC6 size check: a picture is refused exactly when the file written for
// it would pass the limit, by its size alone when that settles it.
#include <gtest/gtest.h>

#include <functional>

#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "fixtures/pictures.h"
#include "support/fixtures.h"

namespace tilecast {
namespace {

bool Refused(const std::function<void()>& check) {
  try {
    check();
  } catch (const FatalErrorReport& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Picture too large for dc6: ")) << error.what();
    return true;
  }
  return false;
}

TEST(Dc6Size, RefusesExactlyAboveTheLimit) {
  struct Case {
    int width;
    int height;
    bool transparency;
    int transcol;
  };
  // One tile, a partial tile column and row, widths at the 127-pixel run
  // boundary; every picture has visible pixels (17 x 1 has one). With 255,
  // the last index, as the transparent colour, a fifth of the pixels have it.
  const Case cases[] = {{17, 1, false, 0}, {300, 200, false, 0}, {600, 513, false, 0}, {254, 3, false, 0},
                        {17, 1, true, 0},  {300, 200, true, 0},  {600, 513, true, 0},  {254, 3, true, 0},
                        {300, 200, true, 255}, {254, 3, true, 255}};
  for (const Case& c : cases) {
    ImageBuffer picture = fixtures::PatternPicture(c.width, c.height, 4);
    if (c.transcol == 255)
      for (std::size_t i = 1; i < picture.pixels.size(); i += 5) picture.pixels[i] = 255;
    const std::uint64_t size = testing::ExpectedDc6(picture, c.transparency, c.transcol).size();
    ConversionState state;
    state.transparency = c.transparency;
    state.transcol = c.transcol;
    // From the size alone: without transparency the exact figure, with it never above it.
    EXPECT_FALSE(Refused([&] { CheckDc6Size(state, c.width, c.height, size); })) << c.width << " x " << c.height;
    EXPECT_EQ(Refused([&] { CheckDc6Size(state, c.width, c.height, size - 1); }), !c.transparency)
        << c.width << " x " << c.height;
    // From the picture, which only transparency leaves to it: exact.
    EXPECT_FALSE(Refused([&] { CheckDc6Size(state, picture, size); }));
    EXPECT_EQ(Refused([&] { CheckDc6Size(state, picture, size - 1); }), c.transparency);
  }
}

}  // namespace
}  // namespace tilecast
