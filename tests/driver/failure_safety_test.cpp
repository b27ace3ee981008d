// Output files appear whole or not at all, and failures are reported honestly:
// write errors, folders in the way, memory that cannot be had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using fixtures::BuildDc6;
using fixtures::ByteList;
using testing::ErrorReport;
using testing::ScratchFolder;

const ByteList kOld = {'o', 'l', 'd'};

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A frame set whose second frame is far larger than the first.
ByteList SmallThenLargeFrames() {
  fixtures::Dc6Block small{1, 1, 1, 0, {0x01, 5, 0x80}};
  fixtures::Dc6Block large{200, 100, 1, 0, {}};
  return BuildDc6({small, large});
}

TEST(FailureSafety, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
  const ImageBuffer picture = fixtures::PatternPicture(300, 300, 9);
  struct Case {
    const char* input;
    ByteList content;
    const char* output;
  };
  const Case cases[] = {
      {"panel.pcx", testing::ExpectedPcxWithDefaultPalette(picture), "panel.dc6"},
      {"panel.dc6", testing::ExpectedDc6(picture, false, 0), "panel.pcx"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write(c.input, c.content);
    folder.Write(c.output, kOld);
    testing::RunLimits limits;
    limits.file_size = 16 * 1024;  // writes past 16 KiB fail with EFBIG
    // Whatever the program finds SIGXFSZ set to, the limit must not kill it.
    for (const auto disposition : {testing::StartingDisposition::kDefault, testing::StartingDisposition::kIgnored,
                                   testing::StartingDisposition::kBlocked}) {
      limits.file_size_signal = disposition;
      const testing::RunResult run = folder.Run({c.input}, limits);
      EXPECT_TRUE(run.output.ends_with(
          ErrorReport(std::string("Cannot write ") + c.output + "\n", testing::SystemReason(EFBIG))))
          << run.output;
      EXPECT_EQ(run.output.find("Wrote"), std::string::npos);
      EXPECT_EQ(run.exit_status, 1) << "signal " << run.signal;
      EXPECT_EQ(folder.Read(c.output), kOld);
      EXPECT_EQ(folder.Names().size(), 2u) << "a temporary file was left";
    }
  }
}

// The files of one input are put in place together: a frame set that fails
// part way leaves every frame as it was, none half new, half old.
TEST(FailureSafety, AFrameSetThatFailsPartWayChangesNoFrame) {
  for (const bool existing : {false, true}) {
    ScratchFolder folder;
    folder.Write("anim.dc6", SmallThenLargeFrames());
    if (existing) folder.Write("anim-000.pcx", kOld);
    testing::RunLimits limits;
    limits.file_size = 4096;
    const testing::RunResult run = folder.Run({"anim.dc6"}, limits);
    EXPECT_EQ(run.output, Banner() + "Wrote anim-000.pcx....\n" +
                              ErrorReport("Cannot write anim-001.pcx\n", testing::SystemReason(EFBIG)));
    EXPECT_EQ(run.exit_status, 1);
    if (existing) {
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"anim-000.pcx", "anim.dc6"}));
      EXPECT_EQ(folder.Read("anim-000.pcx"), kOld);
    } else {
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"anim.dc6"});
    }
  }
}

// The sheet and its manifest are one pair: when the manifest cannot be
// written, the old sheet stays, so that the pair on disk still belongs together.
TEST(FailureSafety, TheSheetAndItsManifestAreWrittenTogether) {
  ScratchFolder folder;
  folder.Write("anim.dc6", SmallThenLargeFrames());
  folder.Write("anim.pcx", kOld);
  std::filesystem::create_directory(folder / "anim.json");
  const testing::RunResult run = folder.Run({"anim.dc6", "-sheet"});
  EXPECT_NE(run.output.find(ErrorReport("Cannot write anim.json\n", testing::SystemReason(EISDIR))), std::string::npos)
      << run.output;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Read("anim.pcx"), kOld);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"anim.dc6", "anim.json", "anim.pcx"}));
}

TEST(FailureSafety, AFolderInTheWayIsReported) {
  ScratchFolder folder;
  folder.Write("anim.dc6", SmallThenLargeFrames());
  std::filesystem::create_directory(folder / "anim-000.pcx");
  const testing::RunResult run = folder.Run({"anim.dc6"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Cannot write anim-000.pcx\n", testing::SystemReason(EISDIR)));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"anim-000.pcx", "anim.dc6"}));
}

TEST(FailureSafety, OutputFilesGetTheUsualPermissions) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    ScratchFolder folder;
    folder.Write("anim.dc6", SmallThenLargeFrames());
    folder.Write("anim-001.pcx", kOld);
    std::filesystem::permissions(folder / "anim-001.pcx", std::filesystem::perms(0600));
    testing::RunLimits limits;
    limits.umask_value = mask;
    ASSERT_EQ(folder.Run({"anim.dc6"}, limits).exit_status, 0);
    EXPECT_EQ(ModeOf(folder / "anim-000.pcx"), 0666 & ~mask) << "umask " << mask;
    EXPECT_EQ(ModeOf(folder / "anim-001.pcx"), 0600u) << "a replaced file keeps its mode";
  }
}

#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
TEST(FailureSafety, PicturesThatCannotFitGiveNotEnoughMemory) {
  ScratchFolder folder;
  // 60 bytes that ask for a 65535 x 65535 frame.
  folder.Write("huge.dc6", BuildDc6({{65535, 65535, 1, 0, {}}}));
  testing::RunLimits limits;
  limits.address_space = std::uint64_t{512} << 20;
  const testing::RunResult run = folder.Run({"huge.dc6", "-maxpixels", "0"}, limits);
  EXPECT_EQ(run.output, Banner() + ErrorReport("Not enough memory\n"));
  EXPECT_EQ(run.exit_status, 1);

  // A PCX picture of 8000 x 8000 is read and written a strip at a time: it
  // converts in an address space that could not hold it whole.
  ByteList pcx = fixtures::PcxHeader(fixtures::PcxFieldsFor(8000, 8000));
  for (int i = 0; i < 8000 * 8000 / 63 + 1; ++i) {
    pcx.push_back(0xFF);
    pcx.push_back(3);
  }
  folder.Write("huge.pcx", pcx);
  limits.address_space = std::uint64_t{48} << 20;
  const testing::RunResult pcx_run = folder.Run({"huge.pcx"}, limits);
  EXPECT_EQ(pcx_run.output, Banner() + "Image Size: 8000 x 8000 Subdivides: 1024\nWrote huge.dc6....\n");
  EXPECT_EQ(pcx_run.exit_status, 0);

  // Nor is an input read whole: one larger than the address space is read (and here refused as no PCX).
  folder.Write("bulky.pcx", ByteList(std::size_t{64} << 20, 0));
  const testing::RunResult bulky = folder.Run({"bulky.pcx"}, limits);
  EXPECT_EQ(bulky.output,
            Banner() + ErrorReport("Bad pcx file\n", "the first byte is 0, not 10: this is not a PCX file\n"));
  EXPECT_EQ(bulky.exit_status, 1);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bulky.pcx", "huge.dc6", "huge.pcx"}));
}
#endif

}  // namespace
}  // namespace tilecast
