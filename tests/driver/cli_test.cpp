// The command line as a user meets it: the real binary, run in a fresh folder per case.
#include <gtest/gtest.h>

#include <cerrno>

#include "driver/services.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "support/dc6_builder.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::BuildDc6;
using testing::ByteList;
using testing::Dc6TestBlock;
using testing::ErrorReport;
using testing::ScratchFolder;

const std::string kNoSuchFile = testing::SystemReason(ENOENT);

const std::string kHelp =
    "usage: tilecast <filename>\n\n"
    "Parameters\n-transcol <value>\tSpecifies Transparent color for dc6/pcx creation\n"
    "-pal <palette file>\tSpecify Palette for pcx creation\n"
    "-?\t This help message\n"
    "\nIf the specified file has a .dc6 extension, tilecast will create a pcx with\nthe same filename, otherwise, it "
    "will attempt to convert the specified\nfile to dc6.\n";

ByteList PcxOf(const ImageBuffer& picture) { return testing::ExpectedPcxWithDefaultPalette(picture); }

ImageBuffer DecodeFile(const ByteList& file) {
  ConversionState state;
  return DecodePCX(state, file);
}

TEST(CommandLine, HelpEndsWithStatusOneAndTouchesNothing) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"-?"}, {"sprite.dc6", "-?"}, {"sprite.dc6", "-transcol", "-?"}, {"sprite.pcx", "-pal", "x", "-?"}};
  for (const auto& args : calls) {
    ScratchFolder folder;
    folder.Write("sprite.dc6", BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}}));
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.exit_status, 1);
    ASSERT_TRUE(run.output.starts_with(Banner() + kHelp)) << run.output;
    // The notice paragraph: three lines of its own, between line breaks.
    const std::string notice = run.output.substr(Banner().size() + kHelp.size());
    EXPECT_TRUE(notice.starts_with("\n") && notice.ends_with("\n\n")) << notice;
    EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 5) << notice;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"sprite.dc6"});
  }
}

TEST(CommandLine, TranscolOptionForms) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"missing.pcx", "-TRANSCOL", "5"}, "transcol is now 5\n"},
      {{"missing.pcx", "-TransCol", "5"}, "transcol is now 5\n"},
      {{"missing.pcx", "-transcol", "7", "-transcol", "9"}, "transcol is now 7\n"},
      {{"missing.pcx", "-transcol", "abc"}, "transcol is now 0\n"},
      {{"missing.pcx", "-transcol", "300"}, "transcol is now 300\n"},
      {{"missing.pcx", "-transcol", "-1"}, "transcol is now -1\n"},
      {{"missing.pcx", "-transcol", "99999999999"}, "transcol is now 2147483647\n"},
      {{"missing.pcx", "-transcol"}, ""},
      {{"missing.pcx", "-pal"}, ""},
  };
  for (const auto& [args, message] : cases) {
    ScratchFolder folder;
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, Banner() + message + ErrorReport("File not found missing.pcx\n", kNoSuchFile)) << args[1];
    EXPECT_EQ(run.exit_status, 1);
  }
}

TEST(CommandLine, TheInputIsAlwaysTheFirstArgument) {
  ScratchFolder folder;
  folder.Write("sprite.pcx", PcxOf(testing::PatternPicture(3, 3, 1)));
  folder.Write("colours.pal", ByteList(768, 1));
  testing::RunResult run = folder.Run({"-transcol", "5", "sprite.pcx"});
  EXPECT_EQ(run.output, Banner() + "transcol is now 5\n" + ErrorReport("File not found -transcol\n", kNoSuchFile));
  run = folder.Run({"-pal", "colours.pal", "sprite.pcx"});
  EXPECT_EQ(run.output, Banner() + "Loading palette from colours.pal\n" + ErrorReport("File not found -pal\n", kNoSuchFile));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"colours.pal", "sprite.pcx"}));
}

TEST(CommandLine, LoadErrorsNameTheFileAndWriteNothing) {
  ScratchFolder folder;
  folder.Write("empty.pcx", {});
  folder.Write("sprite.pcx", PcxOf(testing::PatternPicture(3, 3, 1)));
  folder.Write("short.pal", ByteList(767));
  folder.Write("long.pal", ByteList(769));
  folder.Write("empty.pal", {});
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string reason;
  };
  const Case cases[] = {
      {{"empty.pcx"}, "File not found empty.pcx\n", "The file is empty\n"},
      {{"nowhere.dc6"}, "File not found nowhere.dc6\n", kNoSuchFile},
      {{"sprite.pcx", "-pal", "short.pal"}, "Invalid palette file\n", ""},
      {{"sprite.pcx", "-pal", "long.pal"}, "Invalid palette file\n", ""},
      {{"sprite.pcx", "-pal", "empty.pal"}, "Palette file not found empty.pal\n", "The file is empty\n"},
      {{"nowhere.pcx", "-pal", "nothing.pal"}, "Palette file not found nothing.pal\n", kNoSuchFile},
  };
  for (const auto& [args, message, reason] : cases) {
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, Banner() + ErrorReport(message, reason)) << message;
    EXPECT_EQ(run.exit_status, 1);
  }
  EXPECT_EQ(folder.Names().size(), 5u);
}

TEST(CommandLine, FrameSetBecomesOneFilePerBlock) {
  ScratchFolder folder;
  Dc6TestBlock first{2, 2, 3, 0, {0x02, 3, 4, 0x80, 0x01, 200, 0x80}};
  Dc6TestBlock second{3, 1, 0, 0, {0x81, 0x02, 7, 8, 0x80}};
  folder.Write("a.b.dc6", BuildDc6({first, second}));
  const testing::RunResult run = folder.Run({"a.b.dc6", "-transcol", "9"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 9\nWrote a.b-000.pcx....\nWrote a.b-001.pcx....\n"
                            "Image size 3 x 1: Frames:2\n");
  EXPECT_EQ(folder.Read("a.b-000.pcx"), PcxOf(ImageBuffer{2, 2, Bytes{200, 9, 3, 4}}));
  EXPECT_EQ(folder.Read("a.b-001.pcx"), PcxOf(ImageBuffer{3, 1, Bytes{9, 7, 8}}));
}

TEST(CommandLine, FramesCarryTheGivenPaletteSwapped) {
  ScratchFolder folder;
  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 5);
  folder.Write("units.pal", bgr);
  folder.Write("sword.dc6", BuildDc6({{1, 1, 0, -3, {0x01, 5, 0x80}}, {0, 0, 0, 0, {}}}));
  const testing::RunResult run = folder.Run({"sword.dc6", "-pal", "units.pal"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() +
                            "Loading palette from units.pal\nWrote sword-000.pcx....\nWrote sword-001.pcx....\n"
                            "Image size 0 x 0: Frames:2\n");
  Palette rgb;
  for (std::size_t i = 0; i < 768; i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  EXPECT_EQ(folder.Read("sword-000.pcx"), testing::ExpectedPcx(ImageBuffer{1, 1, Bytes{5}}, rgb));
  EXPECT_EQ(folder.Read("sword-001.pcx").size(), 897u) << "an empty frame still gives a file";
}

TEST(CommandLine, TilesBecomeOneJoinedPicture) {
  ScratchFolder folder;
  folder.Write("panel.dc6", BuildDc6({{2, 1, 0, 0, {0x02, 1, 2, 0x80}}, {1, 2, 0, 0, {0x01, 3, 0x80}}}));
  const testing::RunResult run = folder.Run({"panel.dc6"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() + "Wrote panel.pcx...\nImage size: 1 x 3\n");
  // The second block opens a new row; the picture is as wide as the last row.
  EXPECT_EQ(folder.Read("panel.pcx"), PcxOf(ImageBuffer{1, 3, Bytes{1, 0, 3}}));
}

TEST(CommandLine, TheLastCharacterChoosesTheDirection) {
  const ByteList dc6 = BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}});
  for (const std::string name : {"sprite.DC6", "sprite6", "gfx.v6"}) {
    ScratchFolder folder;
    folder.Write(name, dc6);
    const testing::RunResult run = folder.Run({name});
    EXPECT_EQ(run.exit_status, 0) << name;
    EXPECT_EQ(
        folder.Read(name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.')) + ".pcx"),
        PcxOf(ImageBuffer{1, 1, Bytes{5}}))
        << name;
  }
  ScratchFolder folder;
  folder.Write("picture6", PcxOf(testing::PatternPicture(2, 2, 1)));
  const testing::RunResult run = folder.Run({"picture6"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("GetFileInfoDC6: dc6 file is not version 6\n"));
  EXPECT_EQ(run.exit_status, 1);
}

TEST(CommandLine, PcxBecomesOneDc6FileOfTiles) {
  ScratchFolder folder;
  const ImageBuffer picture = testing::PatternPicture(300, 200, 3);
  folder.Write("sprite.pcx", PcxOf(picture));
  const testing::RunResult run = folder.Run({"sprite.pcx", "-transcol", "0"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() + "transcol is now 0\nImage Size: 300 x 200 Subdivides: 2\nWrote sprite.dc6....\n");
  EXPECT_EQ(folder.Read("sprite.dc6"), testing::ExpectedDc6(picture, true, 0));
  // Other input extensions, or none, are read as PCX too.
  for (const std::string name : {"panel.bmp", "panel"}) {
    folder.Write(name, PcxOf(picture));
    EXPECT_EQ(folder.Run({name}).exit_status, 0);
    EXPECT_EQ(folder.Read("panel.dc6"), testing::ExpectedDc6(picture, false, 0)) << name;
  }
}

TEST(CommandLine, RoundTripKeepsEveryPixel) {
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 5}, {257, 3}, {300, 200}, {600, 600}, {255, 256}}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-transcol", "0"}, {"-transcol", "7"}}) {
      ScratchFolder folder;
      const ImageBuffer picture = testing::PatternPicture(width, height, static_cast<std::uint32_t>(width + height));
      folder.Write("art.pcx", PcxOf(picture));
      ASSERT_TRUE(folder.RoundTrip("art", options));
      EXPECT_EQ(folder.Read("art.pcx"), PcxOf(picture)) << width << " x " << height << " options " << options.size();
    }
  }
}

TEST(CommandLine, WidthsThatAreMultiplesOf256ComeBackAsOneRowOfTiles) {
  ScratchFolder folder;
  const ImageBuffer picture = testing::PatternPicture(512, 300, 5);
  folder.Write("wide.pcx", PcxOf(picture));
  ASSERT_EQ(folder.Run({"wide.pcx"}).exit_status, 0);
  const testing::RunResult run = folder.Run({"wide.dc6"});
  EXPECT_EQ(run.output, Banner() + "Wrote wide.pcx...\nImage size: 1024 x 256\n");
  const ImageBuffer joined = DecodeFile(folder.Read("wide.pcx"));
  // The first tile row is kept at the top left; the bottom tiles land beside it, cut to its height.
  for (int y = 0; y < 256; ++y)
    EXPECT_TRUE(std::equal(picture.Row(y), picture.Row(y) + 512, joined.Row(y))) << "row " << y;
}

TEST(CommandLine, BadInputsWriteNothing) {
  ByteList truncated = BuildDc6({{4, 4, 0, 0, ByteList(40, 0x01)}});
  truncated.resize(60);
  const std::pair<ByteList, std::string> dc6_cases[] = {
      {BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}}, 5), "GetFileInfoDC6: dc6 file is not version 6\n"},
      {[] {
         ByteList file = BuildDc6({{1, 1, 0, 0, {0x01, 5, 0x80}}});
         file[20] = 0;
         return file;
       }(),
       "DC6 file has invalid number of blocks\n"},
      {truncated, "DC6 file is truncated or corrupt\n"},
      {BuildDc6({{70000, 1, 1, 0, {}}}), "Picture too large for pcx: 70000 x 1\n"},
  };
  for (const auto& [file, message] : dc6_cases) {
    ScratchFolder folder;
    folder.Write("bad.dc6", file);
    const testing::RunResult run = folder.Run({"bad.dc6"});
    EXPECT_EQ(run.output, Banner() + ErrorReport(message));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bad.dc6"});
  }
  ScratchFolder folder;
  ByteList pcx = PcxOf(testing::PatternPicture(10, 10, 1));
  pcx.resize(128 + 50);
  folder.Write("bad.pcx", pcx);
  const testing::RunResult run = folder.Run({"bad.pcx"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad pcx file\ntruncated: the pixel data ends in row 6 of 10\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"bad.pcx"});
}

TEST(CommandLine, NoticesDoNotStopTheConversion) {
  ScratchFolder folder;
  folder.Write("odd.dc6", BuildDc6({{4, 1, 0, 0, {0x00, 0x85, 0x80}}}));
  const testing::RunResult run = folder.Run({"odd.dc6", "-transcol", "5"});
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 5\nfound byte 00\nspan overrun @ 2\nWrote odd.pcx...\n"
                            "Image size: 4 x 1\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(folder.Read("odd.pcx"), PcxOf(ImageBuffer{4, 1, Bytes{5, 5, 5, 5}}));
}

TEST(CommandLine, OverlongOutputNamesAreRefused) {
  ScratchFolder folder;
  folder.Write("p.pcx", PcxOf(testing::PatternPicture(2, 2, 1)));
  // A name whose output form does not fit 2048 bytes: a path of many "./" steps.
  std::string name;
  while (name.size() < 2046) name += "./";
  name += "p.pcx";
  const testing::RunResult run = folder.Run({name});
  EXPECT_EQ(run.output, Banner() + ErrorReport("File name too long\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"p.pcx"});
}

}  // namespace
}  // namespace tilecast
