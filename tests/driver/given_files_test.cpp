// A run never destroys what it was given: an output that is one of the run's
// inputs (whatever name it goes by) or its palette, or that an earlier input
// of the run wrote, is refused for that input; the other inputs convert.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::BuildDc6;
using fixtures::ByteList;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

std::string Given(const std::string& output, const std::string& given, const std::string& input) {
  return ErrorReport("Cannot write " + output + "\n",
                     "It is " + given + ", which this run was given; nothing of " + input + " is written\n");
}

ByteList FrameSet() { return BuildDc6({{1, 1, 1, 0, {0x01, 5, 0x80}}, {2, 1, 0, 1, {0x02, 6, 7, 0x80}}}); }
ByteList Picture() { return testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(3, 2, 4)); }

TEST(GivenFiles, AnOutputThatIsAnInputIsRefusedForItsInput) {
  ScratchFolder folder;
  folder.Write("x.dc6", FrameSet());
  folder.Write("x.pcx", Picture());
  // The sheet would replace the picture given after it, and that picture's DC6 file the sprite.
  testing::RunResult run = folder.Run({"-sheet", "x.dc6", "x.pcx"});
  EXPECT_EQ(run.output, Banner() + "Converting x.dc6\n" + Given("x.pcx", "x.pcx", "x.dc6") + "Converting x.pcx\n" +
                            Given("x.dc6", "x.dc6", "x.pcx"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"x.dc6", "x.pcx"}));
  EXPECT_EQ(folder.Read("x.dc6"), FrameSet());
  EXPECT_EQ(folder.Read("x.pcx"), Picture());

  // A frame set beside another picture of its name: the frames are written, the sprite stays.
  run = folder.Run({"x.dc6", "x.pcx"});
  EXPECT_EQ(run.output, Banner() + "Converting x.dc6\nWrote x-000.pcx....\nWrote x-001.pcx....\n"
                                   "Frames differ in size, up to 2 x 1; the size below is the last frame's\n"
                                   "Image size 2 x 1: Frames:2\nConverting x.pcx\n" +
                            Given("x.dc6", "x.dc6", "x.pcx"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Read("x.dc6"), FrameSet());
}

TEST(GivenFiles, AnInputIsKnownByItsIdentityNotItsName) {
  ScratchFolder folder;
  folder.Write("sprite.dc6", FrameSet());
  ASSERT_EQ(::link((folder / "sprite.dc6").c_str(), (folder / "x.dc6").c_str()), 0);
  folder.Write("x.pcx", Picture());
  const struct {
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      // x.dc6 is the same file as the input sprite.dc6.
      {{"x.pcx", "sprite.dc6"}, "Converting x.pcx\n" + Given("x.dc6", "sprite.dc6", "x.pcx")},
      {{"./x.pcx", "./x.dc6"}, "Converting ./x.pcx\n" + Given("./x.dc6", "./x.dc6", "./x.pcx")},
      // The palette is given too.
      {{"x.dc6", "-sheet", "-pal", "x.pcx"}, "Loading palette from x.pcx\n" + Given("x.pcx", "x.pcx", "x.dc6")},
  };
  for (const auto& c : cases) {
    const testing::RunResult run = folder.Run(c.args);
    EXPECT_NE(run.output.find(c.report), std::string::npos) << c.args[0] << ": " << run.output;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Read("sprite.dc6"), FrameSet());
    EXPECT_EQ(folder.Read("x.pcx"), Picture());
  }
}

TEST(GivenFiles, AnOutputAnEarlierInputWroteIsNotReplaced) {
  ScratchFolder folder;
  folder.Write("a.pcx", Picture());
  fixtures::PngRecipe png{2, 1, 3, 8, false, {1, 2}, ByteList(768, 3), {}};
  folder.Write("a.png", fixtures::BuildPng(png));
  const testing::RunResult run = folder.Run({"a.pcx", "a.png"});
  EXPECT_NE(run.output.find("Converting a.png\n" +
                            ErrorReport("Cannot write a.dc6\n",
                                        "An earlier input of this run, a.pcx, wrote it; nothing of a.png is written\n")),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Read("a.dc6"), testing::ExpectedDc6(fixtures::PatternPicture(3, 2, 4), false, 0));

  // An input that failed wrote nothing: a later one may write its name.
  ScratchFolder second;
  second.Write("b.pcx", ByteList{1, 2, 3});
  second.Write("b.png", fixtures::BuildPng(png));
  EXPECT_EQ(second.Run({"b.pcx", "b.png"}).exit_status, 1);
  EXPECT_TRUE(second.Exists("b.dc6"));
}

}  // namespace
}  // namespace tilecast
