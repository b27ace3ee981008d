// Wildcards typed in cmd.exe or PowerShell reach the program as typed: the
// exe expands them itself, through the real binary under Windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/pictures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using testing::ScratchFolder;

std::vector<std::uint8_t> SmallDc6() { return testing::ExpectedDc6(fixtures::PatternPicture(5, 4, 3), false, 0); }

// Each input announced and converted in the order given: "Converting NAME"
// and its "Wrote" line.
std::string ConvertedInTurn(const std::vector<std::string>& dc6_names) {
  std::string text = Banner();
  for (const std::string& name : dc6_names)
    text += "Converting " + name + "\nWrote " + name.substr(0, name.size() - 4) + ".pcx...\nImage size: 5 x 4\n";
  return text;
}

void WriteTree(const ScratchFolder& folder) {
  std::filesystem::create_directories(folder / "gfx/sub/deep");
  for (const char* name : {"gfx/b.dc6", "gfx/A.DC6", "gfx/sub/c.dc6", "gfx/sub/deep/d.dc6", "top.dc6", "two.dc6",
                           "my sprite.dc6", "inv[1].dc6"})
    folder.Write(name, SmallDc6());
  folder.WriteText("gfx/notes.txt", "not a sprite");
}

TEST(WindowsWildcards, APatternStandsForTheFilesItMatchesInNameOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> converted;
  };
  const Case cases[] = {
      {{"gfx\\*.dc6"}, {"gfx\\A.DC6", "gfx\\b.dc6"}},
      {{"gfx/*.dc6"}, {"gfx/A.DC6", "gfx/b.dc6"}},
      {{"GFX\\?.dc6", "-j", "1"}, {"GFX\\A.DC6", "GFX\\b.dc6"}},
      {{"gfx\\**\\*.dc6"}, {"gfx\\A.DC6", "gfx\\b.dc6", "gfx\\sub\\c.dc6", "gfx\\sub\\deep\\d.dc6"}},
      {{"t*.DC6"}, {"top.dc6", "two.dc6"}},
      {{"my *.dc6", "inv*"}, {"my sprite.dc6", "inv[1].dc6"}},
      // Names without * or ? are taken as they are: [ is no wildcard, a blank is part of the name.
      {{"inv[1].dc6", "my sprite.dc6"}, {"inv[1].dc6", "my sprite.dc6"}},
  };
  for (const Case& c : cases) {
    const ScratchFolder folder;
    WriteTree(folder);
    const testing::RunResult run = folder.Run(c.args);
    EXPECT_EQ(run.output, ConvertedInTurn(c.converted)) << c.args[0];
    EXPECT_EQ(run.exit_status, 0) << c.args[0];
    for (const std::string& name : c.converted)
      EXPECT_TRUE(folder.Exists(name.substr(0, name.size() - 4) + ".pcx")) << name;
  }
}

TEST(WindowsWildcards, APatternThatMatchesNothingIsNotFound) {
  const ScratchFolder folder;
  WriteTree(folder);
  for (const char* pattern : {"*.pcx", "none\\*.dc6", "gfx\\x?.dc6"}) {
    const testing::RunResult run = folder.Run({pattern});
    const std::string report = "\n************ ERROR ************\nFile not found " + std::string(pattern) + "\n";
    EXPECT_EQ(run.output.substr(0, Banner().size() + report.size()), Banner() + report) << run.output;
    EXPECT_EQ(run.exit_status, 1);
  }
  // Beside a pattern that matches, the one that does not is reported and the rest converts.
  const testing::RunResult run = folder.Run({"-j", "1", "*.pcx", "top.dc6"});
  EXPECT_NE(run.output.find("File not found *.pcx\n"), std::string::npos) << run.output;
  EXPECT_TRUE(folder.Exists("top.pcx"));
  EXPECT_EQ(run.exit_status, 1);
}

TEST(WindowsWildcards, AStartFromAnotherProgramNeverWaitsForEnter) {
  // The test starts the exe as a shell would: the console, if any, is not the exe's alone.
  const ScratchFolder folder;
  WriteTree(folder);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"top.dc6"}, {"missing.dc6"}, {}}) {
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output.find("Press Enter"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace tilecast
