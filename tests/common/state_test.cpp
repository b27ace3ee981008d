/*
 * Checks the state that is carried from one input to the next: how transcol yields a transparent
 * index and a fill, and what BeginInput resets. The two readings of transcol differ, as the fill
 * exists for any value but the index only for some.
 */
#include "common/state.h"

#include <gtest/gtest.h>

namespace tilecast {
namespace {

TEST(ConversionState, TranscolNamesAnIndexOnlyFrom0To255AndTheFillIsItsLowByte) {
  const struct {
    bool transparency;
    int transcol;
    // An empty optional means no transparent index; 0 could not say so, being a valid index
    // itself.
    std::optional<int> index;
    std::uint8_t fill;
  } cases[] = {{false, 5, std::nullopt, 5},  {true, 0, 0, 0},         {true, 255, 255, 255},
               {true, 256, std::nullopt, 0}, {true, 300, std::nullopt, 44}, {true, -1, std::nullopt, 255}};
  for (const auto& c : cases) {
    ConversionState state;
    state.transparency = c.transparency;
    state.transcol = c.transcol;
    EXPECT_EQ(TranscolIndex(state), c.index) << c.transparency << " " << c.transcol;
    EXPECT_EQ(FillIndex(state), c.fill) << c.transcol;
  }
}

TEST(ConversionState, BeginInputClearsTheInputAndKeepsTheSettings) {
  ConversionState state;
  state.transcol = 7;
  state.transparency = true;
  state.palette[5] = 9;
  state.palette_file = "units.pal";
  state.picture_format = "png";
  state.max_pixels = 12;
  state.input_name = "first.dc6";
  // This and the fields below get values unlike the zero, false or empty ones expected later, so a
  // field BeginInput passes over fails its check.
  state.input_data = Bytes(10, 1);
  state.image_width = 3;
  state.block_count = 2;
  state.has_offsets = true;
  state.output_name = "first.pcx";

  BeginInput(state, "second.pcx");
  EXPECT_EQ(state.transcol, 7);
  EXPECT_TRUE(state.transparency);
  EXPECT_EQ(state.palette[5], 9);
  EXPECT_EQ(state.palette_file, "units.pal");
  EXPECT_EQ(state.picture_format, "png");
  EXPECT_EQ(state.max_pixels, 12u);
  // The name is replaced by the argument, not cleared like the rest of the input.
  EXPECT_EQ(state.input_name, "second.pcx");
  EXPECT_TRUE(state.input_data.empty());
  EXPECT_EQ(state.image_width, 0);
  EXPECT_EQ(state.block_count, 0);
  EXPECT_FALSE(state.has_offsets);
  EXPECT_TRUE(state.output_name.empty());
}

}  // namespace
}  // namespace tilecast
