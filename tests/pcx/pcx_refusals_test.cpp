// Every kind of PCX file that is refused, through the binary: the first line
// "Bad pcx file" as always, the second saying what was found; nothing written.
#include <gtest/gtest.h>

#include "fixtures/pcx_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using fixtures::PcxFields;

// A 4 x 2 picture's fields with one thing changed, and 24 plain bytes of
// data: enough for any kind of that size.
ByteList Changed(void (*change)(PcxFields&)) {
  // These fields make a picture 4 pixels wide (xmax 3) and 2 rows high (ymax 1). The change runs
  // after them, so a case can override xmax or ymax too.
  PcxFields fields;
  fields.xmax = 3;
  fields.ymax = 1;
  fields.bytes_per_line = 4;
  change(fields);
  // The data stays at 24 bytes whatever was changed, which is what turns a larger ymax into a
  // truncated file. Each byte is 1, below 192, so in run-length coding it stands for one pixel.
  return fixtures::BuildPcx(fields, ByteList(24, 1));
}

TEST(PcxRefusals, EachRefusedKindSaysWhatWasFound) {
  // Each pair is a file and the second line expected for it. The first file is all tens, so its
  // first byte is right and its length alone is wrong. With ymax 6 the picture needs 7 rows of 4,
  // or 28 pixels: coded data fills six rows and ends in row 7, while uncompressed data is refused
  // by its size. With ymax 60000 even runs of 63 could not cover 240004 pixels, so coded data is
  // refused by size too.
  const std::pair<ByteList, std::string> cases[] = {
      {ByteList(100, 10), "truncated: the file holds 100 bytes, fewer than the 128 of a PCX header"},
      {Changed([](PcxFields& f) { f.manufacturer = 0x89; }), "the first byte is 137, not 10: this is not a PCX file"},
      {Changed([](PcxFields& f) { f.version = 6; }), "version 6: PCX versions are 0 to 5"},
      {Changed([](PcxFields& f) { f.encoding = 2; }),
       "encoding 2: PCX files are uncompressed (0) or run-length coded (1)"},
      {Changed([](PcxFields& f) { f.bits = 3; }), "3 bits per pixel: PCX pictures have 1, 2, 4 or 8"},
      {Changed([](PcxFields& f) { f.bits = 16; }), "16 bits per pixel: PCX pictures have 1, 2, 4 or 8"},
      {Changed([](PcxFields& f) { f.planes = 3; }),
       "24-bit colour (3 planes) holds colours, not indices; give -pal FILE with the palette they come from, and each "
       "colour is matched to its index there"},
      {Changed([](PcxFields& f) { f.planes = 4; }),
       "32-bit colour (4 planes) holds colours, not indices; give -pal FILE with the palette they come from, and each "
       "colour is matched to its index there"},
      {Changed([](PcxFields& f) { f.planes = 2; }),
       "8 bits per pixel in 2 planes is not a kind of PCX picture that is read"},
      {Changed([](PcxFields& f) { f.bits = 2, f.planes = 2; }),
       "2 bits per pixel in 2 planes is not a kind of PCX picture that is read"},
      {Changed([](PcxFields& f) { f.bits = 4, f.planes = 4; }),
       "4 bits per pixel in 4 planes is not a kind of PCX picture that is read"},
      {Changed([](PcxFields& f) { f.bits = 1, f.planes = 5; }),
       "1 bit per pixel in 5 planes is not a kind of PCX picture that is read"},
      {Changed([](PcxFields& f) { f.xmin = 20, f.xmax = 10; }), "xmin 20 is beyond xmax 10"},
      {Changed([](PcxFields& f) { f.ymin = 2, f.ymax = 1; }), "ymin 2 is beyond ymax 1"},
      {Changed([](PcxFields& f) { f.ymax = 60000; }), "truncated: 24 bytes of pixel data cannot hold a 4 x 60001 picture"},
      {Changed([](PcxFields& f) { f.ymax = 6; }), "truncated: the pixel data ends in row 7 of 7"},
      {Changed([](PcxFields& f) { f.encoding = 0, f.ymax = 6; }),
       "truncated: 24 bytes of pixel data cannot hold a 4 x 7 picture"},
  };
  for (const auto& [file, detail] : cases) {
    // A new folder for each case keeps an earlier case's files out of the name check below.
    testing::ScratchFolder folder;
    folder.Write("art.pcx", file);
    const testing::RunResult run = folder.Run({"art.pcx"});
    // The whole output is compared, so an extra line before or after the report also fails the
    // case.
    EXPECT_EQ(run.output, testing::Banner() + testing::ErrorReport("Bad pcx file\n" + detail + "\n")) << detail;
    EXPECT_EQ(run.exit_status, 1) << detail;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"art.pcx"}) << detail;
  }
}

}  // namespace
}  // namespace tilecast
