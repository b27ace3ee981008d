/*
 * Checks how the transparent colour setting becomes a palette index and a fill byte, and how one
 * input's own index overrides the run's settings. Both tests walk a table; the second keeps a
 * single run object for all its cases, so an override that leaked into it would show.
 */
#include "common/state.h"

#include <gtest/gtest.h>

namespace tilecast {
namespace {

TEST(ConversionState, TranscolNamesAnIndexOnlyFrom0To255AndTheFillIsItsLowByte) {
  // The fill does not depend on transparency: 5 fills with 5 even when it is off. 300 is 256 + 44
  // and fills with 44, and -1 fills with 255, though neither names an index.
  const struct {
    bool transparency;
    int transcol;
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

// An input's own transparent index is in force for that input alone: the
// copy takes it, with transparency on, and keeps every other setting.
TEST(ConversionState, AnInputsTransparentIndexIsInForceInItsOwnCopyOfTheSettings) {
  ConversionState run;
  run.transcol = 300;
  run.palette[5] = 9;
  run.palette_file = "units.pal";
  run.picture_format = "png";
  run.max_pixels = 12;
  // Index 0 counts as given, unlike no index at all, so it must turn transparency on and replace
  // 300.
  const struct {
    bool transparency;
    std::optional<int> index;
    bool in_force;
    int transcol;
  } cases[] = {{false, std::nullopt, false, 300}, {true, std::nullopt, true, 300}, {false, 7, true, 7},
               {true, 0, true, 0}};
  for (const auto& c : cases) {
    run.transparency = c.transparency;
    const RunSettings input = WithTransparentIndex(run, c.index);
    EXPECT_EQ(input.transparency, c.in_force) << c.index.value_or(-1);
    EXPECT_EQ(input.transcol, c.transcol) << c.index.value_or(-1);
    EXPECT_EQ(input.palette[5], 9);
    EXPECT_EQ(input.palette_file, "units.pal");
    EXPECT_EQ(input.picture_format, "png");
    EXPECT_EQ(input.max_pixels, 12u);
    EXPECT_EQ(run.transparency, c.transparency) << "the run's own settings stay as they are";
    EXPECT_EQ(run.transcol, 300);
  }
}

}  // namespace
}  // namespace tilecast
