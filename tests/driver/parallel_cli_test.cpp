// -j: several inputs converted at once print exactly what one at a time
// prints, input by input in the order given, end with the same status and
// leave the same files, also where two inputs would write files of the same
// names (the later one is refused, as one at a time).
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::RunResult;
using testing::ScratchFolder;

// A frame set of `frames` frames of varied sizes, one of them with a notice (a run past its row).
ByteList FrameSet(int frames, std::uint8_t shade) {
  std::vector<fixtures::Dc6Block> blocks;
  for (int i = 0; i < frames; ++i) {
    fixtures::Dc6Block block;
    block.width = 3 + i;
    block.height = 2 + i % 3;
    block.offset_x = 1;
    for (int r = 0; r < block.height; ++r) {
      block.stream.push_back(static_cast<std::uint8_t>(block.width));
      block.stream.insert(block.stream.end(), static_cast<std::size_t>(block.width), static_cast<std::uint8_t>(shade + i));
      block.stream.push_back(0x80);
    }
    blocks.push_back(block);
  }
  return fixtures::BuildDc6(blocks);
}

// The inputs: frame sets, a PCX picture, PNG pictures (art.png would write
// art.dc6 as art.pcx does), a missing file and a damaged file.
void WriteInputs(const ScratchFolder& folder) {
  for (int i = 0; i < 12; ++i) folder.Write("set" + std::to_string(i) + ".dc6", FrameSet(2 + i % 5, static_cast<std::uint8_t>(i * 9)));
  const ImageBuffer picture = fixtures::PatternPicture(300, 260, 2);
  folder.Write("art.pcx", fixtures::BuildPcx(300, 260, ByteList(picture.pixels.begin(), picture.pixels.end())));
  std::vector<std::uint16_t> indices(40 * 30);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint16_t>(i % 7);
  fixtures::ByteList palette(768, 9);
  folder.Write("art.png", fixtures::BuildPng({40, 30, 3, 8, false, indices, palette, {255, 0}}));
  folder.Write("pic.png", fixtures::BuildPng({40, 30, 3, 8, false, indices, palette, {255, 0}}));
  folder.Write("bad.dc6", ByteList(40, 0xAB));
}

// No two of these write files of the same names: they go side by side.
const std::vector<std::string> kInputs = {"set0.dc6", "set1.dc6", "art.pcx", "missing.pcx", "set2.dc6", "set3.dc6",
                                          "bad.dc6",  "set4.dc6", "set5.dc6", "pic.png",  "set6.dc6", "set7.dc6",
                                          "set8.dc6", "set9.dc6", "set10.dc6", "set11.dc6"};

struct Outcome {
  RunResult result;
  std::vector<std::string> names;
  ByteList art;  // art.dc6, which two inputs write
};

Outcome Convert(const std::vector<std::string>& options, const std::vector<std::string>& inputs = kInputs) {
  const ScratchFolder folder;
  WriteInputs(folder);
  std::vector<std::string> args = options;
  args.insert(args.end(), inputs.begin(), inputs.end());
  Outcome run{folder.Run(args), folder.Names(), {}};
  const std::vector<std::uint8_t> art = folder.Read("art.dc6");
  run.art.assign(art.begin(), art.end());
  return run;
}

TEST(ParallelInputs, PrintAndWriteWhatOneAtATimeDoes) {
  for (const std::vector<std::string>& quiet : {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
    const Outcome one = Convert([&] {
      std::vector<std::string> options = quiet;
      options.insert(options.end(), {"-j", "1", "-transcol", "5"});
      return options;
    }());
    // The run goes on past the missing and the damaged file, and says so in its status.
    ASSERT_EQ(one.result.exit_status, 1);
    ASSERT_NE(one.result.output.find("File not found missing.pcx"), std::string::npos);
    for (const char* jobs : {"4", "16"}) {
      for (int round = 0; round < 3; ++round) {
        std::vector<std::string> options = quiet;
        options.insert(options.end(), {"-j", jobs, "-transcol", "5"});
        const Outcome several = Convert(options);
        SCOPED_TRACE(std::string("-j ") + jobs + (quiet.empty() ? "" : " -q") + ", round " + std::to_string(round));
        EXPECT_EQ(several.result.output, one.result.output);
        EXPECT_EQ(several.result.exit_status, one.result.exit_status);
        EXPECT_EQ(several.names, one.names);
        EXPECT_TRUE(several.art == one.art);
      }
    }
  }
}

TEST(ParallelInputs, SeveralInputsGoSideBySideByDefault) {
  // Without -j the same lines come out (the machine's processors decide how many run at once).
  const Outcome one = Convert({"-j", "1"});
  const Outcome by_default = Convert({});
  EXPECT_EQ(by_default.result.output, one.result.output);
  EXPECT_EQ(by_default.result.exit_status, one.result.exit_status);
  EXPECT_TRUE(by_default.art == one.art);
}

TEST(ParallelInputs, InputsThatWouldWriteTheSameNamesGiveWhatOneAtATimeGives) {
  // art.png would write art.dc6, which art.pcx wrote before it.
  const std::vector<std::string> inputs = {"art.pcx", "set0.dc6", "art.png", "set1.dc6", "set2.dc6"};
  const Outcome one = Convert({"-j", "1"}, inputs);
  ASSERT_NE(one.result.output.find("An earlier input of this run"), std::string::npos) << one.result.output;
  const Outcome several = Convert({"-j", "4"}, inputs);
  EXPECT_EQ(several.result.output, one.result.output);
  EXPECT_EQ(several.result.exit_status, one.result.exit_status);
  EXPECT_TRUE(several.art == one.art);
}

TEST(ParallelInputs, ACountThatIsNoCountIsRefused) {
  const ScratchFolder folder;
  folder.Write("set.dc6", FrameSet(2, 1));
  for (const char* value : {"-1", "x", "257"}) {
    const RunResult run = folder.Run({"-j", value, "set.dc6"});
    EXPECT_EQ(run.exit_status, 1) << value;
    EXPECT_FALSE(folder.Exists("set-000.pcx")) << value;
  }
}

TEST(ParallelInputs, LossNoticesUnderQuietFollowTheLineNamingTheirInput) {
  const std::string notice =
      "This file holds 2 directions of 4 frames; only the first direction is converted: -sheet reads them all\n";
  // The report's last line is the system's reason for the folder in the way.
  const std::string expected = "Converting w1.dc6\n" + notice + "Converting w3.dc6\n" + notice +
                               "\n************ ERROR ************\nCannot write w3-001.pcx\n";
  std::string serial;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const ScratchFolder folder;
    for (const char* name : {"w1.dc6", "w2.dc6", "w3.dc6"}) folder.Write(name, fixtures::ExampleWalkDc6());
    folder.Write("w2.dc6", FrameSet(3, 4));
    std::filesystem::create_directory(folder / "w3-001.pcx");
    const RunResult run = folder.Run({"-q", "-j", jobs, "w1.dc6", "w2.dc6", "w3.dc6"});
    EXPECT_TRUE(run.output.starts_with(expected)) << run.output;
    EXPECT_EQ(run.exit_status, 1);
    if (serial.empty()) serial = run.output;
    EXPECT_EQ(run.output, serial);
  }
}

#ifdef _WIN32
TEST(ParallelInputs, WindowsSpellingsOfOneNameAreRefusedToTheLaterInput) {
  // Either separator, and letters of either case, name one file on Windows.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"sub\\a.pcx", "sub/a.png"}, "sub\\a.pcx"},
      {{"a.pcx", ".\\A.PNG"}, "a.pcx"},
  };
  const ImageBuffer picture = fixtures::PatternPicture(30, 20, 2);
  for (const auto& [inputs, first] : cases) {
    SCOPED_TRACE(inputs[1]);
    std::string serial;
    for (const char* jobs : {"1", "8"}) {
      const ScratchFolder folder;
      std::filesystem::create_directory(folder / "sub");
      for (const char* name : {"a.pcx", "a.png", "sub/a.pcx", "sub/a.png"})
        folder.Write(name, fixtures::BuildPcx(30, 20, ByteList(picture.pixels.begin(), picture.pixels.end())));
      std::vector<std::string> args = {"-q", "-j", jobs};
      args.insert(args.end(), inputs.begin(), inputs.end());
      const RunResult run = folder.Run(args);
      EXPECT_EQ(run.exit_status, 1) << run.output;
      EXPECT_NE(run.output.find("An earlier input of this run, " + first + ", wrote it"), std::string::npos)
          << run.output;
      if (serial.empty()) serial = run.output;
      EXPECT_EQ(run.output, serial);
    }
  }
}
#endif

}  // namespace
}  // namespace tilecast
