// Inputs made to hurt: files that are not files, tiny files that describe
// enormous pictures, pictures too large for their format, streams that would
// flood the console. Each is refused or reported before harm is done.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "fixtures/png_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::BuildDc6;
using fixtures::ByteList;
using fixtures::Dc6Block;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

const std::string kNotRegular = "It is not a regular file\n";
const std::string kSeeHelpLine = "See tilecast --help for the options.\n";

// Guards on every run that might go wrong, so that a regression fails the test
// instead of writing gigabytes: writes stop at 1 MiB, and (where the sanitizers
// do not need the address space) memory at 1 GiB.
testing::RunLimits Guarded() {
  testing::RunLimits limits;
  limits.file_size = std::uint64_t{1} << 20;
  limits.timeout_seconds = 60;
#ifndef TILECAST_SANITIZED
  limits.address_space = std::uint64_t{1} << 30;
#endif
  return limits;
}

#ifndef _WIN32  // FIFOs and /dev/null
TEST(HostileInput, FilesThatAreNotRegularAreNotFoundWithoutWaiting) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe.pcx").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((folder / "pipe.pal").c_str(), 0644), 0);
  std::filesystem::create_directory(folder / "folder.dc6");
  folder.Write("sprite.pcx", testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 3, 1)));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string reason;
  };
  const Case cases[] = {
      {{"pipe.pcx"}, "File not found pipe.pcx\n", kNotRegular},
      {{"/dev/null"}, "File not found /dev/null\n", kNotRegular},
      {{"folder.dc6"}, "File not found folder.dc6\n", "It is a folder\n"},
      {{"sprite.pcx", "-pal", "pipe.pal"}, "Palette file not found pipe.pal\n", kNotRegular},
  };
  for (const Case& c : cases) {
    testing::RunLimits limits;
    limits.timeout_seconds = 20;  // a run that waits on the FIFO is ended here
    const testing::RunResult run = folder.Run(c.args, limits);
    EXPECT_EQ(run.signal, 0) << c.args[0] << " hung";
    EXPECT_EQ(run.output, Banner() + ErrorReport(c.message, c.reason));
    EXPECT_EQ(run.exit_status, 1);
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"folder.dc6", "pipe.pal", "pipe.pcx", "sprite.pcx"}));
}
#endif

std::string TooManyPixels(const std::string& figure, const std::string& limit = "268435456") {
  return ErrorReport("Too many pixels to write: " + figure + "\n",
                     "The limit is " + limit + " pixels in one run; -maxpixels N changes it (0 for no limit)\n");
}

TEST(HostileInput, RunsThatWouldWriteTooManyPixelsAreRefusedUpFront) {
  // 60 bytes each: one 65535 x 65535 frame, or one tile of that size.
  const ByteList huge_frame = BuildDc6({{65535, 65535, 1, 0, {}, {}}});
  const ByteList huge_tile = BuildDc6({{65535, 65535, 0, 0, {}, {}}});
  ASSERT_EQ(huge_frame.size(), 60u);
  // Two frames, each below the limit, together above it.
  const ByteList two_frames = BuildDc6({{40000, 30000, 1, 0, {}}, {40000, 30000, 1, 0, {}}});
  const ByteList small_frames = BuildDc6({{40, 30, 1, 0, {0x80}}, {1, 1, 1, 0, {0x01, 7, 0x80}}});
  // One empty frame whose fill, in runs of 2 bytes each, would make a PCX file of 4.29 GB.
  const ByteList wide_empty_frame = BuildDc6({{46340, 46340, 1, 0, {}, {}}});
  // Just past 16384 x 16384, the default limit.
  const ByteList past_default = BuildDc6({{16385, 16384, 1, 0, {}, {}}});
  struct Case {
    std::vector<std::string> args;
    ByteList file;
    std::string report;  // "" when the run succeeds
  };
  const Case cases[] = {
      {{"in.dc6"}, huge_frame, TooManyPixels("4294836225")},
      {{"in.dc6"}, huge_tile, TooManyPixels("4294836225")},
      {{"in.dc6"}, two_frames, TooManyPixels("2400000000")},
      {{"in.dc6", "-transcol", "200"}, wide_empty_frame, "transcol is now 200\n" + TooManyPixels("2147395600")},
      {{"in.dc6"}, past_default, TooManyPixels("268451840")},
      {{"in.dc6", "-maxpixels", "1200"}, small_frames, TooManyPixels("1201", "1200")},
      {{"in.dc6", "-MaxPixels", "1201"}, small_frames, ""},
      {{"in.pcx", "-maxpixels", "8"}, testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 3, 1)),
       TooManyPixels("9", "8")},
      {{"in.dc6", "-maxpixels", "2x"}, small_frames, ErrorReport("Invalid -maxpixels value 2x\n", kSeeHelpLine)},
      {{"in.dc6", "-maxpixels", ""}, small_frames, ErrorReport("Invalid -maxpixels value \n", kSeeHelpLine)},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write(c.args[0], c.file);
    const testing::RunResult run = folder.Run(c.args, Guarded());
    if (c.report.empty()) {
      EXPECT_EQ(run.exit_status, 0) << run.output;
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in-000.pcx", "in-001.pcx", "in.dc6"}));
      continue;
    }
    EXPECT_EQ(run.output, Banner() + c.report) << c.args.back();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.args[0]}) << "something was written";
  }
}

TEST(HostileInput, APictureWhoseDc6WouldPassTwoGibibytesIsRefusedBeforeItIsDecoded) {
  // 46341 x 46341 of one colour, in runs of 63: 68 MB of PCX for a picture
  // whose DC6 file, every pixel visible, would take 2182423707 bytes.
  constexpr int kSide = 46341;
  ByteList pcx = fixtures::PcxHeader(fixtures::PcxFieldsFor(kSide, kSide));
  const std::uint64_t pixels = std::uint64_t{kSide} * kSide;
  pcx.reserve(pcx.size() + 2 * (pixels / 63 + 1));
  for (std::uint64_t covered = 0; covered < pixels; covered += 63) {
    pcx.push_back(0xFF);
    pcx.push_back(7);
  }
  // A PNG of that size is refused on its header alone: its image data is a
  // few bytes that could not even be decoded.
  // Interlaced, it is read whole rather than a strip at a time.
  const auto vast_png = [&](bool interlaced) {
    ByteList png = fixtures::PngHead(fixtures::PngRecipe{kSide, kSide, 0, 8, interlaced, {}, {}, {}});
    fixtures::Append(png, fixtures::PngChunk("IDAT", {0x78, 0x01, 0x00}));
    fixtures::Append(png, fixtures::PngChunk("IEND", {}));
    return png;
  };
  const ByteList png = vast_png(false);
  const ByteList interlaced = vast_png(true);
  for (const auto& [name, file] : {std::pair<std::string, const ByteList*>{"vast.pcx", &pcx},
                                   {"vast.png", &png},
                                   {"interlaced.png", &interlaced}}) {
    ScratchFolder folder;
    folder.Write(name, *file);
    // Without -maxpixels 0 the pixel limit refuses it first.
    const testing::RunResult run = folder.Run({name, "-maxpixels", "0"}, Guarded());
    EXPECT_EQ(run.output, Banner() + ErrorReport("Picture too large for dc6: 46341 x 46341\n",
                                                 "Its DC6 file would take 2182423707 bytes; the file's 32-bit offsets "
                                                 "reach 2147483647 at most\n"))
        << name;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
  }
}

// Palette files of 3 GiB, their bytes mostly a hole: each is read only as far
// as its kind needs, under a memory limit far below its size.
TEST(HostileInput, LargePaletteFilesAreReadOnlyAsFarAsTheirKindNeeds) {
  constexpr std::uint64_t kHuge = std::uint64_t{3} << 30;
  ScratchFolder folder;
  const auto write_huge = [&](const std::string& name, const ByteList& head, const ByteList& tail) {
    folder.Write(name, head);
    std::filesystem::resize_file(folder / name, kHuge - tail.size());
    std::FILE* file = std::fopen(std::string(folder / name).c_str(), "ab");
    ASSERT_NE(file, nullptr);
    // An empty tail has no storage to hand to fwrite.
    if (!tail.empty()) {
      ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
    }
    std::fclose(file);
  };
  // A PCX picture whose palette ends the file.
  ByteList palette_block = {0x0C};
  for (int i = 0; i < 768; ++i) palette_block.push_back(static_cast<std::uint8_t>(i * 7));
  write_huge("picture.pcx", fixtures::PcxHeader(fixtures::PcxFieldsFor(65535, 16384)), palette_block);
  // A PNG picture whose PLTE comes before gigabytes of image data.
  fixtures::PngRecipe indexed;
  indexed.width = indexed.height = 30000;
  indexed.plte = ByteList(768, 9);
  ByteList png = fixtures::PngHead(indexed);
  for (const std::uint8_t byte : ByteList{0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}) png.push_back(byte);
  write_huge("picture.png", png, {});
  write_huge("colours.gpl", ByteList{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n'}, {});
  write_huge("zeros.pal", {}, {});
  folder.Write("a.dc6", BuildDc6({{1, 1, 1, 0, {0x01, 3, 0x80}}}));

  const std::string found = "Invalid palette file\n";
  const struct {
    std::string palette;
    std::string report;  // "" when the palette loads
  } cases[] = {
      {"picture.pcx", ""},
      {"picture.png", ""},
      {"colours.gpl",
       ErrorReport(found, "found a text palette of 3221225472 bytes, more than the 1048576 bytes any palette of 256 "
                          "colours takes\n")},
      {"zeros.pal", ErrorReport(found, "found 3221225472 bytes beginning 00 00 00 00 00 00 00 00, none of the palette "
                                       "kinds; ")},
  };
  testing::RunLimits limits = Guarded();
  limits.timeout_seconds = 20;
#ifndef TILECAST_SANITIZED
  limits.address_space = std::uint64_t{256} << 20;
#endif
  for (const auto& c : cases) {
    const testing::RunResult run = folder.Run({"a.dc6", "-pal", c.palette}, limits);
    if (c.report.empty()) {
      EXPECT_EQ(run.exit_status, 0) << c.palette << run.output;
      EXPECT_NE(run.output.find("Loading palette from " + c.palette + "\n"), std::string::npos) << run.output;
    } else {
      // The report up to the list of kinds, which is the same for every refusal.
      const std::string expected = Banner() + c.report.substr(0, c.report.size() - 1);
      EXPECT_EQ(run.output.substr(0, expected.size()), expected) << c.palette;
      EXPECT_EQ(run.exit_status, 1);
    }
  }
  // The PCX palette is the one at the end of the file.
  folder.Run({"a.dc6", "-pal", "picture.pcx"}, limits);
  const ByteList written = folder.Read("a-000.pcx");
  EXPECT_TRUE(std::equal(palette_block.begin(), palette_block.end(), written.end() - 769));
}

TEST(HostileInput, NoticesOfOneKindStopAtAHundredPerBlock) {
  // Frame 0: 103 transparent runs that overrun the 1-pixel row, then 150 invalid
  // zero bytes. Frame 1: five zero bytes, counted afresh.
  ByteList stream(103 + 150 + 1, 0x00);
  std::fill(stream.begin(), stream.begin() + 103, 0x82);
  stream.back() = 0x80;
  ByteList second(5, 0x00);
  second.push_back(0x80);
  ScratchFolder folder;
  folder.Write("noisy.dc6", BuildDc6({{1, 1, 1, 0, stream}, {1, 1, 1, 0, second}}));

  std::string expected = Banner();
  for (int i = 1; i <= 100; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "span overrun @ %X\n", i);
    expected += line;
  }
  for (int i = 0; i < 100; ++i) expected += "found byte 00\n";
  expected += "... 3 more \"span overrun\" notices in this block left out\n";
  expected += "... 50 more \"found byte 00\" notices in this block left out\n";
  expected += "Wrote noisy-000.pcx....\n";
  for (int i = 0; i < 5; ++i) expected += "found byte 00\n";
  expected += "Wrote noisy-001.pcx....\nImage size 1 x 1: Frames:2\n";

  const testing::RunResult run = folder.Run({"noisy.dc6"}, Guarded());
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exit_status, 0);
}

// A sheet counts its frames side by side: the notices of damaged frames still
// come in frame order, each frame's own, and sound frames give none.
TEST(HostileInput, NoticesOfDamagedFramesComeInFrameOrderWhileASheetIsMade) {
  std::vector<Dc6Block> blocks;
  std::string expected;
  for (int k = 0; k < 24; ++k) {
    // Frame k, when damaged: k % 4 zero bytes, then a transparent run past its 1-pixel row.
    ByteList stream = {0x01, static_cast<std::uint8_t>(k + 1)};
    if (k % 3 == 1) {
      stream.assign(static_cast<std::size_t>(k % 4), 0x00);
      stream.push_back(0x82);
      for (int i = 0; i < k % 4; ++i) expected += "found byte 00\n";
      expected += "span overrun @ " + std::to_string(k % 4 + 1) + "\n";
    }
    stream.push_back(0x80);
    blocks.push_back({1, 1, 1, 0, stream});
  }
  ScratchFolder folder;
  folder.Write("noisy.dc6", BuildDc6(blocks));
  const testing::RunResult run = folder.Run({"noisy.dc6", "-sheet"}, Guarded());
  std::string notices;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find("found byte") != std::string::npos || line.find("span overrun") != std::string::npos)
      notices += line + "\n";
  EXPECT_EQ(notices, expected) << run.output;
  EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
}  // namespace tilecast
