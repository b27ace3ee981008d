// -o DIR through the real binary: every kind of output goes into DIR under its
// usual name, with the same bytes as beside the input; a manifest names the
// sheet beside it; the run's own inputs and earlier outputs are as safe in
// DIR as beside the inputs; a DIR that cannot be made stops the run first.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "platform/path_rules.h"
#include "platform/platform.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

// A frame set of two directions of four frames (offsets throughout).
fixtures::ByteList FrameSet() { return fixtures::ExampleWalkDc6(); }

// Another frame set, of one frame of two pixels.
fixtures::ByteList OtherFrameSet() {
  fixtures::Dc6Block block;
  block.width = 2;
  block.height = 1;
  block.offset_x = 1;
  block.stream = {2, 40, 41, 0x80};
  return fixtures::BuildDc6({block});
}

std::vector<std::uint8_t> SmallPcx() {
  return testing::ExpectedPcxWithDefaultPalette(fixtures::PatternPicture(6, 5, 4));
}

void WriteInputs(const ScratchFolder& folder) {
  folder.Write("frames.dc6", FrameSet());
  folder.Write("panel.pcx", SmallPcx());
}

// The name of `name` in the -o folder `dir`, as the program forms it: a
// separator of the system's between them unless `dir` ends in one.
std::string InDir(const std::string& dir, const std::string& name) {
  const bool windows = platform::kNativePathStyle == platform::PathStyle::kWindows;
  if (dir.back() == '/' || (windows && dir.back() == '\\')) return dir + name;
  return dir + (windows ? "\\" : "/") + name;
}

// frames-000 to frames-003 with that extension: the first direction's frames.
std::vector<std::string> FrameNames(const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) names.push_back("frames-00" + std::to_string(i) + "." + extension);
  return names;
}

// The names in `folder`/`sub`, sorted.
std::vector<std::string> NamesIn(const ScratchFolder& folder, const std::string& sub) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder / sub))
    names.push_back(testing::Utf8Name(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFolder, EveryKindOfOutputGoesIntoTheFolderWithTheBytesItHasBesideItsInput) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {{"panel.pcx"}, {"panel.dc6"}},
      {{"frames.dc6"}, FrameNames("pcx")},
      {{"frames.dc6", "-png"}, FrameNames("png")},
      {{"frames.dc6", "-sheet"}, {"frames.json", "frames.pcx"}},
      {{"frames.dc6", "-sheet", "-png"}, {"frames.json", "frames.png"}},
      {{"frames.dc6", "-gif"}, {"frames-d0.gif", "frames-d1.gif"}},
      {{"frames.dc6", "panel.pcx", "-gif", "-sheet"},
       {"frames-d0.gif", "frames-d1.gif", "frames.json", "frames.pcx", "panel.dc6"}},
      {{"frames.dc6", "-aseprite"}, {"frames.aseprite"}},
      {{"frames.dc6", "-aseprite", "-sheet", "-gif"},
       {"frames-d0.gif", "frames-d1.gif", "frames.aseprite", "frames.json", "frames.pcx"}},
  };
  for (const Case& c : cases) {
    const ScratchFolder beside;
    WriteInputs(beside);
    const testing::RunResult plain = beside.Run(c.args);
    ASSERT_EQ(plain.exit_status, 0) << plain.output;

    for (const std::string dir : {"out", "out/deeper/", "out\\deeper"}) {
      // A backslash separates folders on Windows only.
      if (platform::kNativePathStyle != platform::PathStyle::kWindows && dir.find('\\') != std::string::npos) continue;
      const ScratchFolder folder;
      WriteInputs(folder);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", dir});
      const testing::RunResult run = folder.Run(args);
      EXPECT_EQ(run.exit_status, 0) << c.args[0] << " -o " << dir << "\n" << run.output;
      const std::string top = dir.substr(0, dir.find_first_of("/\\"));
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"frames.dc6", top, "panel.pcx"})) << dir;
      EXPECT_EQ(NamesIn(folder, dir), c.outputs) << c.args[0] << " -o " << dir;
      for (const std::string& name : c.outputs) {
        EXPECT_EQ(folder.Read(InDir(dir, name)), beside.Read(name)) << InDir(dir, name);
        EXPECT_NE(run.output.find("Wrote " + InDir(dir, name)), std::string::npos) << InDir(dir, name) << "\n"
                                                                                    << run.output;
      }
    }
  }
}

TEST(OutputFolder, ASheetAndItsManifestRebuildTheSpriteFromThere) {
  const ScratchFolder folder;
  WriteInputs(folder);
  ASSERT_EQ(folder.Run({"-o", "sheets", "-sheet", "frames.dc6"}).exit_status, 0);
  const std::vector<std::uint8_t> manifest = folder.Read("sheets/frames.json");
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find("\"sheet\": \"frames.pcx\""), std::string::npos) << text;

  // Beside the manifest, and into another folder.
  testing::RunResult run = folder.Run({"sheets/frames.json"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Read("sheets/frames.dc6"), folder.Read("frames.dc6"));
  run = folder.Run({"sheets/frames.json", "-o", "rebuilt"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Read("rebuilt/frames.dc6"), folder.Read("frames.dc6"));
  // The sheet given in place of its manifest is known beside it.
  run = folder.Run({"sheets/frames.pcx", "-o", "again"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Read("again/frames.dc6"), folder.Read("frames.dc6"));
}

TEST(OutputFolder, AnAsepriteFileWrittenThereGivesTheSpriteBack) {
  const ScratchFolder folder;
  WriteInputs(folder);
  ASSERT_EQ(folder.Run({"-o", "art", "-aseprite", "frames.dc6"}).exit_status, 0);
  const testing::RunResult run = folder.Run({"art/frames.aseprite", "-o", "game"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.Read("game/frames.dc6"), folder.Read("frames.dc6"));
  EXPECT_FALSE(folder.Exists("art/frames.dc6"));
}

TEST(OutputFolder, InputsInTheFolderAreNeverReplaced) {
  const ScratchFolder folder;
  std::filesystem::create_directory(folder / "out");
  folder.Write("out/frames.dc6", FrameSet());
  folder.Write("panel.pcx", SmallPcx());
  folder.Write("frames.pcx", SmallPcx());
  const std::vector<std::uint8_t> given = folder.Read("out/frames.dc6");

  // An input that lives in the folder converts there.
  testing::RunResult run = folder.Run({"-o", "out", "out/frames.dc6"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::vector<std::string> expected = FrameNames("pcx");
  expected.push_back("frames.dc6");
  EXPECT_EQ(NamesIn(folder, "out"), expected);

  // frames.pcx would write out/frames.dc6, which the run was given: refused, the other input converts.
  for (const char* jobs : {"1", "4"}) {
    run = folder.Run({"-j", jobs, "-o", "out", "frames.pcx", "out/frames.dc6", "panel.pcx"});
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find(ErrorReport("Cannot write " + InDir("out", "frames.dc6") + "\n",
                                          "It is out/frames.dc6, which this run was given; nothing of frames.pcx is "
                                          "written\n")),
              std::string::npos)
        << run.output;
    EXPECT_EQ(folder.Read("out/frames.dc6"), given);
    EXPECT_TRUE(folder.Exists("out/panel.dc6"));
  }
}

TEST(OutputFolder, TwoInputsOfOneNameFromTwoFoldersDoNotReplaceEachOther) {
  for (const char* jobs : {"1", "4"}) {
    const ScratchFolder folder;
    std::filesystem::create_directory(folder / "a");
    std::filesystem::create_directory(folder / "b");
    folder.Write("a/frames.dc6", FrameSet());
    folder.Write("b/frames.dc6", OtherFrameSet());
    const testing::RunResult run = folder.Run({"-j", jobs, "-o", "out", "a/frames.dc6", "b/frames.dc6"});
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find(ErrorReport("Cannot write " + InDir("out", "frames-000.pcx") + "\n",
                                          "An earlier input of this run, a/frames.dc6, wrote it; nothing of "
                                          "b/frames.dc6 is written\n")),
              std::string::npos)
        << run.output;
    // What is there is a's, whole.
    const ScratchFolder alone;
    alone.Write("frames.dc6", FrameSet());
    ASSERT_EQ(alone.Run({"frames.dc6"}).exit_status, 0);
    for (const std::string& name : FrameNames("pcx")) EXPECT_EQ(folder.Read("out/" + name), alone.Read(name)) << jobs;
  }
}

TEST(OutputFolder, AFolderThatCannotBeMadeStopsTheRunBeforeAnyInput) {
#ifdef _WIN32
  constexpr int kFileInTheWay = 183;  // ERROR_ALREADY_EXISTS
  constexpr int kFileOnTheWay = 183;
#else
  constexpr int kFileInTheWay = EEXIST;
  constexpr int kFileOnTheWay = ENOTDIR;
#endif
  const std::pair<const char*, int> cases[] = {{"taken", kFileInTheWay}, {"taken/sub", kFileOnTheWay}};
  for (const auto& [dir, error] : cases) {
    const ScratchFolder folder;
    folder.Write("panel.pcx", SmallPcx());
    folder.WriteText("taken", "a file");
    const testing::RunResult run = folder.Run({"panel.pcx", "-o", dir});
    EXPECT_EQ(run.output, Banner() + ErrorReport("Cannot make folder " + std::string(dir) + "\n",
                                                 platform::ErrorText(error) + "\n"))
        << dir;
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"panel.pcx", "taken"}));
  }
}

}  // namespace
}  // namespace tilecast
