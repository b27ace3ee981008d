// Messages that tell the user what to do next, through the real binary, in a
// fresh folder per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "pcx/pcx.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

ByteList TextBytes(const std::string& text) { return ByteList(text.begin(), text.end()); }

TEST(Messages, APaletteGivenAsAnInputIsToldToGoWithPal) {
  const std::pair<std::string, ByteList> palettes[] = {
      {"colours.pal", ByteList(768, 0)},  // blue, green, red entries
      {"COLOURS.ACT", ByteList(768, 7)},  // Photoshop's name for the same, in capitals
      {"jasc.pal", TextBytes("JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n")},
      {"gimp.gpl", TextBytes("GIMP Palette\nName: test\n1 2 3 one\n")},
      {"gimp.txt", TextBytes("GIMP Palette\n1 2 3\n")},  // known by its first line, whatever its name
  };
  for (const auto& [name, bytes] : palettes) {
    ScratchFolder folder;
    folder.Write(name, bytes);
    const testing::RunResult run = folder.Run({name});
    EXPECT_EQ(run.output,
              Banner() + ErrorReport(name + " is a palette file, not a picture or a sprite\n",
                                     "A palette is given with -pal, as in: tilecast sprite.dc6 -pal " + name + "\n"))
        << name;
    EXPECT_EQ(run.exit_status, 1) << name;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << name;
  }
}

TEST(Messages, SevenHundredSixtyEightBytesMakeAPaletteOnlyByItsName) {
  // Named as a picture, the same bytes are refused as the picture they are not.
  ScratchFolder folder;
  folder.Write("colours.pcx", ByteList(768, 0));
  const testing::RunResult run = folder.Run({"colours.pcx"});
  EXPECT_NE(run.output.find("Bad pcx file\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("-pal"), std::string::npos) << run.output;
  // A .pal of another size is no raw palette either.
  folder.Write("short.pal", ByteList(767, 0));
  EXPECT_NE(folder.Run({"short.pal"}).output.find("Bad pcx file\n"), std::string::npos);
}

// Counts of one take the singular, in what is printed on the way and in refusals.
TEST(Messages, CountsOfOneAgreeWithTheirNouns) {
  ByteList two_directions = fixtures::BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}});
  two_directions[16] = 2;  // two directions of one frame; only the first direction's table entry is present
  const struct {
    const char* name;
    ByteList file;
    std::string line;
  } cases[] = {
      {"walk.dc6", two_directions,
       "This file holds 2 directions of 1 frame; only the first direction is converted: -sheet reads them all\n"},
      {"one.pcx", ByteList{10}, "truncated: the file holds 1 byte, fewer than the 128 of a PCX header\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write(c.name, c.file);
    const testing::RunResult run = folder.Run({c.name});
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
  }
}

// The size line gives the last frame's size; where frames differ, the line
// before it says so, with the largest width and height.
TEST(Messages, TheSizeLineSaysWhatItMeasures) {
  const std::string differ = "Frames differ in size, up to ";
  const struct {
    std::vector<fixtures::Dc6Block> blocks;
    std::string lines;
  } cases[] = {
      {{{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}}, "Image size 1 x 1: Frames:2\n"},
      {{{1, 2, 2, 0, {0x01, 5, 0x80, 0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}},
       differ + "1 x 2; the size below is the last frame's\nImage size 1 x 1: Frames:2\n"},
      {{{2, 1, 2, 0, {0x02, 5, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}},
       differ + "2 x 1; the size below is the last frame's\nImage size 1 x 1: Frames:2\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("set.dc6", fixtures::BuildDc6(c.blocks));
    const testing::RunResult run = folder.Run({"set.dc6"});
    EXPECT_EQ(run.output, Banner() + "Wrote set-000.pcx....\nWrote set-001.pcx....\n" + c.lines);
  }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// -width lays out a tiled file's joined picture; everywhere else it is
// ignored, and one line says so (once for the run where no input can use it).
TEST(Messages, WidthWhereItCannotApplySaysSoOnce) {
  const std::string tail = ": it lays out the joined picture of a tiled DC6 file, and ";
  const struct {
    std::vector<std::string> args;
    std::string line;  // empty: -width applies, nothing is said
  } cases[] = {
      {{"set.dc6", "-width", "512"},
       "-width is ignored for set.dc6" + tail +
           "this is a frame set, written one "
           "picture per frame\n"},
      {{"tiles.dc6", "-width", "1"}, ""},
      {{"tiles.dc6", "-width", "0"}, ""},  // 0 asks for the rows as they fall, as without -width
      {{"set.dc6", "-width", "512", "-sheet"}, "-width is ignored with -sheet" + tail + "-sheet writes none\n"},
      {{"tiles.dc6", "-gif", "-width", "1"}, "-width is ignored with -gif" + tail + "-gif writes none\n"},
      {{"tiles.dc6", "-aseprite", "-width", "1"},
       "-width is ignored with -aseprite" + tail + "-aseprite writes none\n"},
      {{"picture.pcx", "-width", "512"}, "-width is ignored for picture.pcx" + tail + "this is converted to DC6\n"},
      // Several inputs: the run's line once, not once an input.
      {{"set.dc6", "picture.pcx", "-j", "2", "-sheet", "-width", "1"},
       "-width is ignored with -sheet" + tail + "-sheet writes none\n"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    folder.Write("set.dc6", fixtures::BuildDc6({{1, 1, 2, 0, {0x01, 5, 0x80}}, {1, 1, 2, 0, {0x01, 6, 0x80}}}));
    folder.Write("tiles.dc6", fixtures::BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}}));
    folder.Write("picture.pcx", testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 2, 4)));
    const testing::RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, "-width is ignored"), c.line.empty() ? 0u : 1u) << run.output;
    if (!c.line.empty()) {
      EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    }
  }
}

// An edit drawn with antialiasing: a grey line on the grey palette whose edge
// pixels blend two greys that the palette lacks (a 16-step ramp here) or are
// partly transparent. The refusal says how to draw without antialiasing and
// names -remap, which then converts the same picture.
TEST(Messages, AnAntialiasedEditIsToldHowToDrawWithoutIt) {
  ByteList ramp;  // 768 bytes, blue, green, red: 16 greys 0, 17, ..., 255, the rest black
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) ramp.push_back(static_cast<std::uint8_t>(i < 16 ? i * 17 : 0));
  const std::pair<const char*, std::vector<std::uint16_t>> edges[] = {
      {"a blended grey", {34, 34, 34, 255, 40, 40, 40, 255, 51, 51, 51, 255, 0, 0, 0, 255}},
      {"a partly transparent edge", {34, 34, 34, 255, 34, 34, 34, 100, 51, 51, 51, 255, 0, 0, 0, 255}},
  };
  for (const auto& [what, samples] : edges) {
    ScratchFolder folder;
    folder.Write("ramp.pal", ramp);
    fixtures::PngRecipe line;
    line.width = 4;
    line.height = 1;
    line.colour_type = 6;
    line.samples = samples;
    folder.Write("line.png", fixtures::BuildPng(line));
    const testing::RunResult refused = folder.Run({"line.png", "-pal", "ramp.pal"});
    EXPECT_EQ(refused.exit_status, 1) << what;
    for (const char* words : {"\nBad png file\n", "draw with antialiasing off (ImageMagick +antialias, GIMP's Pencil tool)",
                              "or give -remap nearest\n"})
      EXPECT_NE(refused.output.find(words), std::string::npos) << what << ": " << words << "\n" << refused.output;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"line.png", "ramp.pal"})) << what;
    const testing::RunResult remapped = folder.Run({"line.png", "-pal", "ramp.pal", "-remap", "nearest", "-transcol", "15"});
    EXPECT_EQ(remapped.exit_status, 0) << what << remapped.output;
    EXPECT_EQ(remapped.output.find("antialias"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace tilecast
