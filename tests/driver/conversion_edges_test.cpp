// Conversions through the real binary at the edges where a one-line fault
// would otherwise pass: the block-end test, short scan lines, output bytes
// stated in the test, large pictures, and size and name checks that must come
// before anything is allocated or written.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "pcx/pcx.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::BuildDc6;
using fixtures::BuildPcx;
using fixtures::ByteList;
using fixtures::Dc6Block;
using testing::Banner;
using testing::ErrorReport;
using testing::ScratchFolder;

ByteList Pixels(const ImageBuffer& picture) { return ByteList(picture.pixels.begin(), picture.pixels.end()); }

#ifndef _WIN32  // the blocks of stat
// Bytes the file takes on disk beyond its length.
std::int64_t SpaceBeyondSize(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_blocks) * 512 - static_cast<std::int64_t>(info.st_size);
}
#endif

TEST(ConversionEdges, TheBlockEndIsTheLastThreeTerminationBytes) {
  // Four distinct termination bytes: a block ends where an end-of-row code is
  // followed by the second, third and fourth of them, and nowhere else.
  fixtures::Dc6File file;
  file.termination = {0x81, 0x01, 0x07, 0x80};
  const ByteList bottom_row = {0x02, 5, 5, 0x80};
  for (const ByteList& after_bottom_row : {
           ByteList{0x01, 0x07, 0x80},        // bytes 1-3: the block ends, the top row keeps the fill
           ByteList{0x81, 0x01, 0x07, 0x80},  // bytes 0-2: the top row is 9 7
           ByteList{0x01, 0x07, 0x81, 0x80},  // bytes 1-2 only: 7 9
           ByteList{0x02, 0x07, 0x80},        // bytes 2-3 only: 7 128
       }) {
    Dc6Block block{2, 2, 0, 0, bottom_row};
    fixtures::Append(block.stream, after_bottom_row);
    file.blocks.push_back(block);
  }
  ScratchFolder folder;
  folder.Write("ends.dc6", BuildDc6(file));
  const testing::RunResult run = folder.Run({"ends.dc6", "-transcol", "9"});
  EXPECT_EQ(run.output, Banner() + "transcol is now 9\nWrote ends.pcx...\nImage size: 2 x 8\n");
  // Each block is 2 wide, so each opens a row of tiles of its own.
  EXPECT_EQ(Pixels(testing::DecodedPcx(folder.Read("ends.pcx"))), (ByteList{9, 9, 5, 5,  //
                                                                   9, 7, 5, 5,  //
                                                                   7, 9, 5, 5,  //
                                                                   7, 128, 5, 5}));
}

TEST(ConversionEdges, ScanLinesShorterThanTheRowAreTakenAsTheRow) {
  // Each row one run: a scan line taken shorter than the width would carry
  // the run's rest into the next row and leave pixels unset.
  const ByteList codes = {0xC3, 7, 0xC3, 9};
  // What tilecast writes for rows 7 7 7 and 9 9 9, bottom row first.
  const ByteList expected = BuildDc6({{3, 2, 0, 0, {0x03, 9, 9, 9, 0x80, 0x03, 7, 7, 7, 0x80}}});
  for (const std::uint16_t bytes_per_line : {2, 1, 0, 3}) {
    ScratchFolder folder;
    fixtures::PcxFields fields = fixtures::PcxFieldsFor(3, 2);
    fields.bytes_per_line = bytes_per_line;
    folder.Write("short.pcx", BuildPcx(fields, codes));
    const testing::RunResult run = folder.Run({"short.pcx"});
    EXPECT_EQ(run.output, Banner() + "Image Size: 3 x 2 Subdivides: 1\nWrote short.dc6....\n") << bytes_per_line;
    EXPECT_EQ(folder.Read("short.dc6"), expected) << "bytes_per_line " << bytes_per_line;
  }
}

// The DC6 files of small pictures, byte by byte.
TEST(ConversionEdges, Dc6FilesAreByteExact) {
  struct Case {
    const char* what;
    int width;
    int height;
    ByteList codes;  // PCX codes of the picture
    std::vector<std::string> options;
    ByteList dc6;
  };
  const Case cases[] = {
      {"2 x 2, every pixel visible",
       2,
       2,
       {1, 0xC1, 200, 0, 7},  // top row 1 200, bottom row 0 7
       {},
       {
           0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0,  // version 6, flags 1, encoding 0
           0xEE, 0xEE, 0xEE, 0xEE,                    // termination
           0x01, 0, 0, 0, 0x01, 0, 0, 0,              // directions 1, 1 block
           0x1C, 0, 0, 0,                             // block 0 at 28
           0, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0, 0, 0,  // flip 0, 2 x 2
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // offsets 0, reserved 0
           0x47, 0, 0, 0, 0x08, 0, 0, 0,              // next_block 71, length 8
           0x02, 0, 7, 0x80, 0x02, 1, 200, 0x80,      // bottom row first
           0xEE, 0xEE, 0xEE,                          // trailer
       }},
      {"2 x 2, transparent colour 7",
       2,
       2,
       {1, 0xC1, 200, 0, 7},
       {"-transcol", "7"},
       {
           0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x01, 0, 0, 0, 0x01, 0, 0, 0,  //
           0x1C, 0, 0, 0,                                                                                  //
           0, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   //
           0x46, 0, 0, 0, 0x07, 0, 0, 0,          // next_block 70, length 7
           0x01, 0, 0x80, 0x02, 1, 200, 0x80,     // the trailing 7 is left to the end-of-row code
           0xEE, 0xEE, 0xEE,
       }},
      {"257 x 1 in two tiles, transparent colour 5",
       257,
       1,
       {0xFF, 5, 0xFF, 5, 0xFF, 5, 0xFF, 5, 0xC4, 5, 9},  // 256 pixels 5, then one 9
       {"-transcol", "5"},
       {
           0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE,  //
           0x01, 0, 0, 0, 0x02, 0, 0, 0,                                      // 2 blocks
           0x20, 0, 0, 0, 0x44, 0, 0, 0,                                      // at 32 and 68
           0, 0, 0, 0, 0x00, 0x01, 0, 0, 0x01, 0, 0, 0,                       // 256 x 1
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                //
           0x44, 0, 0, 0, 0x01, 0, 0, 0,                                      // next_block 68, length 1
           0x80, 0xEE, 0xEE, 0xEE,                                            // a transparent row
           0, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0,                          // 1 x 1
           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                //
           0x6A, 0, 0, 0, 0x03, 0, 0, 0,                                      // next_block 106, length 3
           0x01, 9, 0x80, 0xEE, 0xEE, 0xEE,
       }},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.Write("tile.pcx", BuildPcx(c.width, c.height, c.codes));
    std::vector<std::string> args = {"tile.pcx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(folder.Run(args).exit_status, 0) << c.what;
    EXPECT_EQ(folder.Read("tile.dc6"), c.dc6) << c.what;
  }
}

// Large enough for the huge-page picture allocator and for the reservation of
// the output's space: the bytes must be those of a small picture's path, and
// the reserved space beyond the file's end is given back.
TEST(ConversionEdges, LargePicturesConvertEachWay) {
  constexpr int kSide = 2100;  // 4.4 MB of pixels
  const ImageBuffer picture = fixtures::NaturalPicture(kSide, kSide);
  ScratchFolder folder;
  folder.Write("large.pcx", fixtures::RunLengthPcx(picture));
  ASSERT_EQ(folder.Run({"large.pcx", "-transcol", "0"}).exit_status, 0);
  EXPECT_EQ(folder.Read("large.dc6"), testing::ExpectedDc6(picture, true, 0));
#ifndef _WIN32
  EXPECT_LT(SpaceBeyondSize(folder / "large.dc6"), std::int64_t{1} << 20);
#endif

  std::filesystem::remove(folder / "large.pcx");
  ASSERT_EQ(folder.Run({"large.dc6", "-transcol", "0"}).exit_status, 0);
  EXPECT_EQ(folder.Read("large.pcx"), testing::ExpectedPcxWithDefaultPalette(picture));
#ifndef _WIN32
  EXPECT_LT(SpaceBeyondSize(folder / "large.pcx"), std::int64_t{1} << 20);
#endif
}

TEST(ConversionEdges, FrameNamesAreTestedBeforeTheFirstFrameIsWritten) {
  // 1001 frames: the names up to -999 fit the 2048-byte name buffer, -1000 does not.
  std::string base;
  while (base.size() < 2038) base += "./";
  base += "f";
  ASSERT_EQ(base.size() + std::string("-1000.pcx").size(), 2048u);
  ScratchFolder folder;
  folder.Write("f.dc6", BuildDc6(std::vector<Dc6Block>(1001, Dc6Block{1, 1, 1, 0, {0x01, 5, 0x80}})));
  const testing::RunResult run = folder.Run({base + ".dc6"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("File name too long\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"f.dc6"});
}

#ifndef TILECAST_SANITIZED  // the sanitizers reserve more address space than any limit allows
// Files that describe pictures far larger than the memory allowed: each is
// refused for what it is, before the picture is allocated (which would fail
// with "Not enough memory" instead).
TEST(ConversionEdges, SizeChecksComeBeforeThePictureIsAllocated) {
  testing::RunLimits limits;
  limits.address_space = std::uint64_t{512} << 20;

  // 400 code bytes cannot cover 65535 x 65535 pixels.
  ScratchFolder pcx_folder;
  pcx_folder.Write("short.pcx", BuildPcx(65535, 65535, ByteList(400, 0xFF)));
  const testing::RunResult pcx = pcx_folder.Run({"short.pcx"}, limits);
  EXPECT_EQ(pcx.output,
            Banner() + ErrorReport("Bad pcx file\ntruncated: 400 bytes of pixel data cannot hold a 65535 x 65535 picture\n"));
  EXPECT_EQ(pcx.exit_status, 1);

  // 257 tiles of 256 x 65535 side by side, 65792 pixels wide; no limit on the pixels written.
  ScratchFolder joined_folder;
  joined_folder.Write("wide.dc6", BuildDc6(std::vector<Dc6Block>(257, Dc6Block{256, 65535, 0, 0, {}})));
  const testing::RunResult joined = joined_folder.Run({"wide.dc6", "-maxpixels", "0"}, limits);
  EXPECT_EQ(joined.output, Banner() + ErrorReport("Picture too large for pcx: 65792 x 65535\n"));
  EXPECT_EQ(joined.exit_status, 1);
  EXPECT_EQ(joined_folder.Names(), std::vector<std::string>{"wide.dc6"});

  // One frame of 65536 x 65535.
  ScratchFolder frame_folder;
  frame_folder.Write("big.dc6", BuildDc6({{65536, 65535, 1, 0, {}}}));
  const testing::RunResult frame = frame_folder.Run({"big.dc6", "-maxpixels", "0"}, limits);
  EXPECT_EQ(frame.output, Banner() + ErrorReport("Picture too large for pcx: 65536 x 65535\n"));
  EXPECT_EQ(frame.exit_status, 1);
  EXPECT_EQ(frame_folder.Names(), std::vector<std::string>{"big.dc6"});
}
#endif

}  // namespace
}  // namespace tilecast
