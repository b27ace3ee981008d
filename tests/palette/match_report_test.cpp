// The tallies and what is said of them, on their own: notices in order, one
// per frame of a sheet, the frames named and counted past the first six, and
// the refusal taking precedence over every notice.
#include "palette/match_report.h"

#include <gtest/gtest.h>

#include "common/fatal_error.h"
#include "fixtures/pictures.h"
#include "palette/colour_index.h"
#include "support/console_capture.h"

namespace tilecast {
namespace {

// A sheet 100 pixels wide whose frame is its column of ten (x / 10), none past x 89.
SheetKnowledge TenFrames() {
  SheetKnowledge sheet;
  sheet.in_no_frame = [](std::uint64_t x, std::uint64_t) { return x >= 90; };
  sheet.frame_at = [](std::uint64_t x, std::uint64_t) { return x >= 90 ? -1 : static_cast<int>(x / 10); };
  sheet.frame_name = [](int frame) { return "direction 0 frame " + std::to_string(frame); };
  sheet.outside_first_line = "Colour not in the palette: walk.png\n";
  return sheet;
}

TEST(MatchReport, NoticesOfASheetFrameByFrame) {
  const Palette active = fixtures::DistinctColours();
  const SheetKnowledge sheet = TenFrames();
  testing::ConsoleCapture console;
  MatchReport report({"Bad png file\n", "walk.json", ColourRemap::kDither}, 100, &sheet, console.file());
  // Kept visible in every frame but one, and once between the cells (not counted).
  for (std::uint64_t x = 5; x < 100; x += 10)
    if (x != 25) report.KeptVisible(x, 0x000000, 17);
  report.Moved(12, 100);
  report.Moved(13, 400);                      // frame 1's largest: 400 units squared, 20 units
  report.Moved(70, 16384LL * 16384 / 4);      // frame 7: half of white to black
  report.Moved(95, 16384LL * 16384);          // between the cells: not counted
  report.Guessed();
  report.Finish(active, 0);
  char expected[1000];
  std::snprintf(expected, sizeof expected,
                "1 pixel had its index guessed: their colours stand at several indices of the palette, and no earlier "
                "index of theirs is known: each took the lowest, never the transparent index for an opaque pixel\n"
                "8 pixels are opaque in 0,0,0 (red, green, blue), which the palette of walk.json holds only at the "
                "transparent index 0: they took index 17 (%d,%d,%d), the nearest other colour, in direction 0 frame "
                "0, direction 0 frame 1, direction 0 frame 3, direction 0 frame 4, direction 0 frame 5, direction 0 "
                "frame 6 and 2 more frames\n"
                "direction 0 frame 1: 2 pixels took the nearest colours of the palette of walk.json (-remap dither), "
                "the largest OKLab distance %.4f\n"
                "direction 0 frame 7: 1 pixel took the nearest colours of the palette of walk.json (-remap dither), "
                "the largest OKLab distance 0.5000\n",
                active[51], active[52], active[53], 20 / 16384.0);
  EXPECT_EQ(console.Text(), expected);
}

TEST(MatchReport, ARefusalCountsEveryProblemAndSaysNothingElse) {
  const SheetKnowledge sheet = TenFrames();
  testing::ConsoleCapture console;
  MatchReport report({"Bad png file\n", "walk.json", ColourRemap::kRefuse}, 100, &sheet, console.file());
  report.Problem(MatchProblem::kPartlyOpaque, 101, 7);
  report.Problem(MatchProblem::kOutsidePalette, 99, 0x123456);  // between the cells: no problem
  report.Problem(MatchProblem::kOutsidePalette, 205, 0x010203);
  report.Problem(MatchProblem::kOutsidePalette, 3, 0x040506);
  report.KeptVisible(5, 0, 17);
  try {
    report.Finish(fixtures::DistinctColours(), 0);
    ADD_FAILURE() << "not refused";
  } catch (const FatalErrorReport& error) {
    // On a sheet, colours outside the palette say so on the first line.
    EXPECT_EQ(std::string(error.what()), "Colour not in the palette: walk.png\n");
    EXPECT_EQ(error.detail(),
              "2 pixels have colours outside the palette of walk.json, the first 3,2,1 (red, green, blue) in x 5, y 2; "
              "paint only with the palette's colours, give -remap nearest or -remap dither to take the nearest of "
              "them, or give -pal with the palette the sheet is painted in. 1 pixel is partly transparent, the first "
              "at x 1, y 1 (alpha 7); DC6 pixels are opaque or transparent: make them one or the other, or give "
              "-remap, which takes alpha below 128 as transparent. Antialiased drawing makes such pixels: draw with "
              "antialiasing off (ImageMagick +antialias, GIMP's Pencil tool), or give -remap nearest\n");
  }
  EXPECT_EQ(console.Text(), "");
}

}  // namespace
}  // namespace tilecast
