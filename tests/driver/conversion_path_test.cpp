// -v through the real binary: the line that says which way each kind of input
// was converted and why, one input at a time and in the default parallel run,
// so that a way taken where it should not be fails a row here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/aseprite_fixtures.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using fixtures::PngRecipe;
using testing::Banner;
using testing::ScratchFolder;

constexpr int kWidth = 20;
constexpr int kHeight = 3;
constexpr const char* kPalette = "colours.pal";

// Colours that DistinctColours lacks, for -remap.
ByteList OtherColours(int entries) {
  ByteList colours;
  for (int i = 0; i < entries; ++i) colours.insert(colours.end(), {7, static_cast<std::uint8_t>(3 * i), 200});
  return colours;
}

// Every pixel a sample of each channel: indices for an indexed kind, the
// colour of DistinctColours' entry for RGB and RGBA, opaque.
PngRecipe Png(int colour_type, int depth, bool interlaced = false) {
  PngRecipe recipe{kWidth, kHeight, colour_type, depth, interlaced, {}, {}, {}};
  const Palette colours = fixtures::DistinctColours();
  for (int p = 0; p < kWidth * kHeight; ++p) {
    const int index = p % 7;
    if (colour_type == 2 || colour_type == 6) {
      for (int c = 0; c < 3; ++c) recipe.samples.push_back(colours[static_cast<std::size_t>(3 * index + c)]);
      if (colour_type == 6) recipe.samples.push_back(255);
    } else {
      recipe.samples.push_back(static_cast<std::uint16_t>(depth == 16 ? index * 257 : index % (1 << depth)));
    }
  }
  if (colour_type == 3) recipe.plte = ByteList(colours.begin(), colours.begin() + 3 * (1 << std::min(depth, 8)));
  return recipe;
}

// A 24-bit PCX picture in the first colours of DistinctColours: each scan
// line its red, green and blue planes, every byte a run of one.
ByteList ColourPcx() {
  fixtures::PcxFields fields = fixtures::PcxFieldsFor(kWidth, kHeight);
  fields.planes = 3;
  const Palette colours = fixtures::DistinctColours();
  ByteList codes;
  for (int y = 0; y < kHeight; ++y)
    for (int plane = 0; plane < 3; ++plane)
      for (int x = 0; x < kWidth; ++x) codes.insert(codes.end(), {0xC1, colours[static_cast<std::size_t>(3 * (x % 7) + plane)]});
  return fixtures::BuildPcx(fields, codes);
}

fixtures::Dc6Block Block(int width, int height, std::uint8_t value) {
  fixtures::Dc6Block block;
  block.width = width;
  block.height = height;
  for (int row = 0; row < height; ++row) {
    block.stream.push_back(static_cast<std::uint8_t>(width));
    block.stream.insert(block.stream.end(), static_cast<std::size_t>(width), value);
    block.stream.push_back(0x80);
  }
  return block;
}

fixtures::AsepriteSprite ExportedSprite() {
  fixtures::AsepriteSprite sprite;
  sprite.canvas_width = 8;
  sprite.canvas_height = 8;
  for (int frame = 0; frame < 2; ++frame) sprite.cels.push_back({1, 2, 3, 2, {1, 2, -1, 3, 4 + frame, 5}});
  return sprite;
}

// Writes the row's files into `dir` (ending in /) of the folder; the input's name there.
using Setup = std::function<std::string(const ScratchFolder& folder, const std::string& dir)>;

Setup File(const std::string& name, const ByteList& bytes) {
  return [=](const ScratchFolder& folder, const std::string& dir) {
    folder.Write(dir + name, bytes);
    return dir + name;
  };
}

// walk.dc6 made into the files a run with `options` writes, and `input` among them.
Setup MadeFromWalk(const std::vector<std::string>& options, const std::string& input) {
  return [=](const ScratchFolder& folder, const std::string& dir) {
    folder.Write(dir + "walk.dc6", fixtures::ExampleWalkDc6());
    std::vector<std::string> args = options;
    args.push_back(dir + "walk.dc6");
    if (folder.Run(args).exit_status != 0) throw std::runtime_error("cannot make " + input);
    return dir + input;
  };
}

Setup AsepriteExport(fixtures::AsepriteSheet kind) {
  return [=](const ScratchFolder& folder, const std::string& dir) {
    const fixtures::AsepriteExport files = fixtures::BuildAsepriteExport(
        ExportedSprite(), fixtures::AsepriteData::kHash, kind, fixtures::DistinctColours(), 0, "sprite.png");
    folder.WriteText(dir + "sprite.json", files.json);
    folder.Write(dir + "sprite.png", files.sheet);
    return dir + "sprite.json";
  };
}

struct PathCase {
  const char* what;
  Setup setup;
  std::vector<std::string> options;  // -v is added
  std::string line;                  // the path line expected
};

std::vector<PathCase> Cases() {
  const std::vector<std::string> pal = {"-pal", kPalette};
  const std::vector<std::string> nearest = {"-pal", kPalette, "-remap", "nearest"};
  const std::string sheet = "whole picture: a manifest's sheet, cut into frames: ";
  PngRecipe other_colours = Png(3, 8);
  other_colours.plte = OtherColours(256);
  return {
      {"DC6 frame set to PCX", File("walk.dc6", fixtures::ExampleWalkDc6()), {},
       "streamed: frame set, one frame at a time"},
      {"DC6 tiles to PNG", File("tiles.dc6", testing::ExpectedDc6(fixtures::PatternPicture(300, 40, 2), false, 0)),
       {"-png"}, "streamed: tiled picture, one row of tiles at a time"},
      {"DC6 tiles, a block taller than its row's first",
       File("tall.dc6", fixtures::BuildDc6({Block(40, 4, 1), Block(256, 2, 2), Block(30, 5, 3)})), {},
       "whole file: tiled picture whose block 2 is taller than the first block of its row"},
      {"DC6 tiles of no pixels", File("empty.dc6", fixtures::BuildDc6({Block(0, 0, 0)})), {},
       "whole file: tiled picture of no pixels, written as one pixel"},
      {"DC6 to a sheet", File("walk.dc6", fixtures::ExampleWalkDc6()), {"-sheet"},
       "whole file: -sheet lays every frame out on one sheet"},
      {"DC6 to GIF", File("walk.dc6", fixtures::ExampleWalkDc6()), {"-gif"},
       "whole file: -gif lays every frame out on one sheet for the animations"},
      {"DC6 to .aseprite", File("walk.dc6", fixtures::ExampleWalkDc6()), {"-aseprite"},
       "whole file: -aseprite decodes each frame from the loaded file"},
      {"indexed PCX", File("art.pcx", fixtures::RunLengthPcx(fixtures::PatternPicture(kWidth, kHeight, 1))), {},
       "streamed: indexed PCX, 8 bits"},
      {"24-bit PCX", File("art.pcx", ColourPcx()), pal, "whole file: 24-bit colour (3 planes) PCX needs matching"},
      {"indexed PNG, 1 bit", File("art.png", fixtures::BuildPng(Png(3, 1))), {}, "streamed: indexed PNG, 1 bit"},
      {"indexed PNG, 2 bits", File("art.png", fixtures::BuildPng(Png(3, 2))), {}, "streamed: indexed PNG, 2 bits"},
      {"indexed PNG, 4 bits", File("art.png", fixtures::BuildPng(Png(3, 4))), {}, "streamed: indexed PNG, 4 bits"},
      {"indexed PNG, 8 bits", File("art.png", fixtures::BuildPng(Png(3, 8))), {}, "streamed: indexed PNG, 8 bits"},
      {"grey PNG", File("art.png", fixtures::BuildPng(Png(0, 8))), {}, "streamed: grey PNG, 8 bits"},
      {"RGB PNG", File("art.png", fixtures::BuildPng(Png(2, 8))), pal, "whole picture: RGB PNG needs matching"},
      {"RGBA PNG", File("art.png", fixtures::BuildPng(Png(6, 8))), pal, "whole picture: RGBA PNG needs matching"},
      {"16-bit PNG", File("art.png", fixtures::BuildPng(Png(0, 16))), nearest,
       "whole file: 16-bit PNG, read by libspng"},
      {"interlaced PNG", File("art.png", fixtures::BuildPng(Png(3, 8, true))), {},
       "whole file: interlaced PNG, read by libspng"},
      {"manifest and PNG sheet", MadeFromWalk({"-sheet", "-png"}, "walk.json"), {}, sheet + "indexed PNG, 8 bits"},
      {"manifest and PCX sheet", MadeFromWalk({"-sheet"}, "walk.json"), {}, sheet + "indexed PCX, 8 bits"},
      {"a sheet given for its manifest", MadeFromWalk({"-sheet", "-png"}, "walk.png"), {}, sheet + "indexed PNG, 8 bits"},
      {"Aseprite export, indexed sheet", AsepriteExport(fixtures::AsepriteSheet::kIndexed), pal,
       sheet + "indexed PNG, 8 bits"},
      {"Aseprite export, RGBA sheet", AsepriteExport(fixtures::AsepriteSheet::kRgba), pal, sheet + "RGBA PNG"},
      {".aseprite file", MadeFromWalk({"-aseprite"}, "walk.aseprite"), {},
       "whole file: Aseprite file, its cels composited from the loaded file"},
      {"-remap dither on an indexed PNG", File("art.png", fixtures::BuildPng(other_colours)),
       {"-pal", kPalette, "-remap", "dither"}, "streamed: indexed PNG, 8 bits"},
  };
}

bool IsPathLine(const std::string& line) {
  return line.starts_with("streamed: ") || line.starts_with("whole picture: ") || line.starts_with("whole file: ");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The row's files in each of `dirs`, and the palette beside them.
std::vector<std::string> WriteInputs(const ScratchFolder& folder, const PathCase& c, const std::vector<std::string>& dirs) {
  folder.Write(kPalette, fixtures::PaletteFileOf(fixtures::DistinctColours()));
  std::vector<std::string> inputs;
  for (const std::string& dir : dirs) {
    std::filesystem::create_directories(folder / dir);
    inputs.push_back(c.setup(folder, dir + "/"));
  }
  return inputs;
}

testing::RunResult RunVerbose(const ScratchFolder& folder, const PathCase& c, const std::vector<std::string>& inputs) {
  std::vector<std::string> args = c.options;
  args.push_back("-v");
  args.insert(args.end(), inputs.begin(), inputs.end());
  return folder.Run(args);
}

// What a run prints before its first input: the banner, and the palette's line.
std::string RunPrelude(const PathCase& c) {
  const bool pal = std::find(c.options.begin(), c.options.end(), "-pal") != c.options.end();
  return Banner() + (pal ? std::string("Loading palette from ") + kPalette + "\n" : "");
}

TEST(ConversionPath, EachKindOfInputSaysItsWayOnceBeforeItsFiles) {
  for (const PathCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const testing::RunResult run = RunVerbose(folder, c, WriteInputs(folder, c, {"in1"}));
    EXPECT_EQ(run.exit_status, 0) << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsPathLine), 1) << run.output;
    const auto path = std::find(lines.begin(), lines.end(), c.line);
    ASSERT_NE(path, lines.end()) << run.output;
    // Printed before the conversion starts, so that a failure shows which way failed.
    const auto wrote = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Wrote "); });
    EXPECT_LT(path - lines.begin(), wrote - lines.begin()) << run.output;
  }
}

// Several inputs side by side: each one's lines, its path line among them,
// stand as they do when it runs alone, under its Converting line.
TEST(ConversionPath, TheParallelRunGivesEachInputTheLinesItHasAlone) {
  const std::vector<std::string> dirs = {"in1", "in2", "in3"};
  for (const PathCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    ScratchFolder alone_folder;
    const std::vector<std::string> alone_input = WriteInputs(alone_folder, c, {"in1"});
    const std::string alone = RunVerbose(alone_folder, c, alone_input).output;
    const std::string prelude = RunPrelude(c);
    ASSERT_TRUE(alone.starts_with(prelude)) << alone;
    const std::string own_lines = alone.substr(prelude.size());

    ScratchFolder folder;
    const std::vector<std::string> inputs = WriteInputs(folder, c, dirs);
    const testing::RunResult run = RunVerbose(folder, c, inputs);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    std::string expected = prelude;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      std::string lines = own_lines;
      for (std::size_t at = 0; (at = lines.find("in1/", at)) != std::string::npos; at += 4)
        lines.replace(at, 4, dirs[i] + "/");
      expected += "Converting " + inputs[i] + "\n" + lines;
    }
    EXPECT_EQ(run.output, expected);
  }
}

// With -transcol, a picture whose DC6 file may pass the largest size has its
// size counted on the whole picture, before anything is written. Only the
// line matters here: the 50000 x 50000 PNG holds almost no pixel data. (A PCX
// file takes the same test, but its header is refused unless its pixel data
// could fill the picture: some 80 MB.)
TEST(ConversionPath, ASizeTheHeaderCannotSettleTakesTheWholePicture) {
  PngRecipe recipe{50000, 50000, 3, 8, false, {}, ByteList(3 * 256, 9), {}};
  ByteList png = fixtures::PngHead(recipe);
  for (const ByteList& chunk : {fixtures::PngChunk("IDAT", fixtures::ZlibStream({0, 1})), fixtures::PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  ScratchFolder folder;
  folder.Write("huge.png", png);
  // The whole picture is never made: memory stays within 1 GiB (where the sanitizers do not need the address space).
  testing::RunLimits limits;
#ifndef TILECAST_SANITIZED
  limits.address_space = std::uint64_t{1} << 30;
#endif
  const testing::RunResult run = folder.Run({"-v", "-transcol", "0", "-maxpixels", "0", "huge.png"}, limits);
  EXPECT_TRUE(run.output.starts_with(
      Banner() + "transcol is now 0\nwhole picture: indexed PNG, 8 bits: its DC6 size with transparent runs shows "
                 "only in the pixels\n"))
      << run.output;
}

// -q silences the path lines with the other progress; without -v there are none.
TEST(ConversionPath, QuietWinsAndNoneWithoutVerbose) {
  ScratchFolder folder;
  folder.Write("walk.dc6", fixtures::ExampleWalkDc6());
  folder.Write("art.png", fixtures::BuildPng(Png(3, 8)));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-v", "-q", "walk.dc6", "art.png"},
                                               std::vector<std::string>{"-q", "-v", "art.png"},
                                               std::vector<std::string>{"walk.dc6", "art.png"}}) {
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsPathLine), 0) << run.output;
  }
}

}  // namespace
}  // namespace tilecast
