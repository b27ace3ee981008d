#include <gtest/gtest.h>

#include <random>

#include "driver/services.h"
#include "pcx/pcx.h"
#include "support/dc6_builder.h"

namespace tilecast {
namespace {

using testing::BuildPcx;
using testing::BuildPcxHeader;
using testing::ByteList;

ByteList Pixels(const ImageBuffer& picture) { return ByteList(picture.pixels.begin(), picture.pixels.end()); }

// The message a refused file gets, or "" when it is read.
std::string Refusal(const ByteList& file) {
  ConversionState state;
  try {
    DecodePCX(state, file);
    return "";
  } catch (const FatalErrorReport& error) {
    return error.what();
  }
}

TEST(DecodePCX, ReadsBackWhatTheWriterWrote) {
  std::mt19937 random(7);
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 5}, {257, 3}, {64, 64}}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
    MemorySink sink;
    EncodePCX(sink, pixels, width, height, width, Palette{});
    ConversionState state;
    const ImageBuffer picture = DecodePCX(state, sink.Contents());
    EXPECT_EQ(state.image_width, width);
    EXPECT_EQ(state.image_height, height);
    EXPECT_EQ(Pixels(picture), pixels) << width << " x " << height;
  }
}

TEST(DecodePCX, RefusesWhatIsNotEightBitSinglePlaneRunLengthPcx) {
  const ByteList good = BuildPcx(2, 1, {1, 2});
  ASSERT_EQ(Refusal(good), "");
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"manufacturer 11", 0, 11}, {"version 0", 1, 0},  {"version 2", 1, 2},       {"version 3", 1, 3},
      {"version 4", 1, 4},        {"encoding 0", 2, 0}, {"1 bit per pixel", 3, 1}, {"4 bits per pixel", 3, 4},
      {"3 planes", 65, 3},        {"2 planes", 65, 2},
  };
  for (const Case& c : cases) {
    ByteList file = good;
    file[c.offset] = c.value;
    EXPECT_EQ(Refusal(file), "Bad pcx file\n") << c.what;
  }
  ByteList zero_planes = good;
  zero_planes[65] = 0;
  EXPECT_EQ(Refusal(zero_planes), "") << "0 planes reads as one";
}

TEST(DecodePCX, RefusesTruncatedFiles) {
  const std::pair<const char*, ByteList> cases[] = {
      {"shorter than its header",
       [] {
         ByteList header = BuildPcxHeader(1, 1);
         header.pop_back();
         return header;
       }()},
      {"no pixel codes", BuildPcx(1, 1, {})},
      {"codes end inside the last row", BuildPcx(3, 2, {1, 2, 3, 4, 5})},
      {"run code without its value", BuildPcx(3, 1, {1, 0xC2})},
      {"only zero-length runs", BuildPcx(1, 1, {0xC0, 5})},
      // 200 code bytes give at most 6300 pixels: a 65536 x 65536 picture is refused before allocation.
      {"far too short for its size", BuildPcx(65536, 65536, ByteList(200, 0xFF))},
  };
  for (const auto& [what, file] : cases) EXPECT_EQ(Refusal(file), "Bad pcx file\n") << what;
}

TEST(DecodePCX, TakesTheSizeFromXmaxAndYmaxAlone) {
  ByteList file = BuildPcx(20, 1, ByteList(20, 3));
  file[4] = 10;  // xmin 10 is not subtracted
  file[6] = 4;   // nor is ymin
  ConversionState state;
  DecodePCX(state, file);
  EXPECT_EQ(state.image_width, 20);
  EXPECT_EQ(state.image_height, 1);
}

TEST(DecodePCX, RunsGoOnAcrossRowEnds) {
  // Width 4: a run of 6 fills row 0 and the first two places of row 1.
  ConversionState state;
  const ImageBuffer picture = DecodePCX(state, BuildPcx(4, 3, {0xC6, 9, 1, 2, 0xC3, 8, 0xC1, 200, 7, 6, 5, 4}));
  EXPECT_EQ(Pixels(picture), (ByteList{9, 9, 9, 9, 9, 9, 1, 2, 8, 8, 8, 200}));
}

TEST(DecodePCX, DropsThePaddingOfScanLines) {
  // Width 3 padded to 4 bytes per line, as editors write odd widths; a run crosses the padding.
  ConversionState state;
  const ImageBuffer picture = DecodePCX(state, BuildPcx(3, 3, {1, 2, 3, 0, 0xC5, 7, 9, 4}, 4));
  EXPECT_EQ(Pixels(picture), (ByteList{1, 2, 3, 7, 7, 7, 7, 9, 4}));
  // The last line's padding may be missing.
  const ImageBuffer unpadded_end = DecodePCX(state, BuildPcx(3, 2, {1, 2, 3, 0, 4, 5, 6}, 4));
  EXPECT_EQ(Pixels(unpadded_end), (ByteList{1, 2, 3, 4, 5, 6}));
}

TEST(DecodePCX, ZeroLengthRunsWriteNothingAndThePaletteIsIgnored) {
  ConversionState state;
  ByteList codes = {0xC0, 77, 1, 0xC2, 200};
  ByteList with_palette = codes;
  with_palette.push_back(12);
  with_palette.insert(with_palette.end(), 768, 0xAB);
  const ImageBuffer plain = DecodePCX(state, BuildPcx(3, 1, codes));
  const ImageBuffer palette = DecodePCX(state, BuildPcx(3, 1, with_palette));
  EXPECT_EQ(Pixels(plain), (ByteList{1, 200, 200}));
  EXPECT_EQ(Pixels(palette), Pixels(plain));
}

}  // namespace
}  // namespace tilecast
