#include <gtest/gtest.h>

#include <random>

#include "driver/services.h"
#include "fixtures/pcx_fixtures.h"
#include "pcx/pcx.h"
#include "pcx/pcx_rows.h"

namespace tilecast {
namespace {

using fixtures::BuildPcx;
using fixtures::ByteList;
using fixtures::PcxFieldsFor;
using fixtures::PcxHeader;

// A picture whose scan lines are `bytes_per_line` long.
ByteList PaddedPcx(int width, int height, const ByteList& codes, int bytes_per_line) {
  fixtures::PcxFields fields = PcxFieldsFor(width, height);
  fields.bytes_per_line = static_cast<std::uint16_t>(bytes_per_line);
  return BuildPcx(fields, codes);
}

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
         ByteList header = PcxHeader(PcxFieldsFor(1, 1));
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
  const ImageBuffer picture = DecodePCX(state, PaddedPcx(3, 3, {1, 2, 3, 0, 0xC5, 7, 9, 4}, 4));
  EXPECT_EQ(Pixels(picture), (ByteList{1, 2, 3, 7, 7, 7, 7, 9, 4}));
  // The last line's padding may be missing.
  const ImageBuffer unpadded_end = DecodePCX(state, PaddedPcx(3, 2, {1, 2, 3, 0, 4, 5, 6}, 4));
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

namespace tilecast {
namespace {

#if TILECAST_HAS_BYTE_SHUFFLE
// Random codes of a chosen mix: plain bytes, escaped single pixels, longer runs and empty runs.
fixtures::ByteList MixedCodes(std::mt19937& random, std::size_t count, int escape_percent, int run_percent) {
  fixtures::ByteList codes;
  while (codes.size() < count) {
    const int pick = static_cast<int>(random() % 100);
    if (pick < escape_percent) {
      codes.push_back(0xC1);
      codes.push_back(static_cast<std::uint8_t>(random()));
    } else if (pick < escape_percent + run_percent) {
      codes.push_back(static_cast<std::uint8_t>(0xC0 | (random() % 64)));
      codes.push_back(static_cast<std::uint8_t>(random()));
    } else {
      codes.push_back(static_cast<std::uint8_t>(random() % 192));
    }
  }
  return codes;
}
#endif

// The processor-specific interior decoder must leave the same pixels and positions as the portable one.
TEST(DecodePcxRowInterior, EveryFormGivesTheSameResult) {
#if TILECAST_HAS_BYTE_SHUFFLE
  if (!__builtin_cpu_supports("ssse3")) GTEST_SKIP() << "this processor has no SSSE3";
  std::mt19937 random(5);
  for (std::size_t width : {100u, 262u, 300u, 1000u, 4000u}) {
    for (const auto& [escapes, runs] : {std::pair{0, 0}, {25, 0}, {50, 5}, {0, 30}, {100, 0}, {10, 10}}) {
      const fixtures::ByteList codes = MixedCodes(random, 3 * width, escapes, runs);
      for (std::size_t start : {0u, 1u, 5u}) {
        std::vector<std::uint8_t> portable_row(width, 0xAA), shuffled_row(width, 0xAA);
        std::size_t portable_pos = start, shuffled_pos = start, portable_column = start, shuffled_column = start;
        pcx::DecodeRowInteriorPortable(codes.data(), portable_pos, codes.size(), portable_row.data(), portable_column,
                                       width);
        pcx::DecodeRowInteriorShuffled(codes.data(), shuffled_pos, codes.size(), shuffled_row.data(), shuffled_column,
                                       width);
        const std::string what = std::to_string(width) + " wide, " + std::to_string(escapes) + " % escapes, " +
                                 std::to_string(runs) + " % runs, from " + std::to_string(start);
        ASSERT_EQ(portable_pos, shuffled_pos) << what;
        ASSERT_EQ(portable_column, shuffled_column) << what;
        portable_row.resize(portable_column);
        shuffled_row.resize(shuffled_column);
        EXPECT_EQ(portable_row, shuffled_row) << what;
      }
    }
  }
#else
  GTEST_SKIP() << "only one form on this processor";
#endif
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// Wide pictures take the decoder's fast path; runs here join across scan-line
// ends and over the padding byte, as the format allows.
TEST(DecodePCX, WidePicturesWithRunsAcrossPaddedScanLines) {
  std::mt19937 random(9);
  for (const int width : {261, 262, 999, 1000}) {
    const int height = 12;
    const int line = width + 1;  // one padding byte per scan line
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int zone = (x / 37 + y) % 4;
        picture[static_cast<std::size_t>(y * width + x)] = zone == 0   ? 7
                                                           : zone == 1 ? static_cast<std::uint8_t>(random())
                                                           : zone == 2 ? 250
                                                                       : static_cast<std::uint8_t>(x / 3);
      }
    // The scan lines as one stream: each row, then its padding byte (the row's last pixel, so runs go on).
    std::vector<std::uint8_t> stream;
    for (int y = 0; y < height; ++y) {
      stream.insert(stream.end(), picture.begin() + y * width, picture.begin() + (y + 1) * width);
      stream.push_back(picture[static_cast<std::size_t>((y + 1) * width - 1)]);
    }
    ByteList codes;
    fixtures::AppendRuns(codes, stream);
    ConversionState state;
    const ImageBuffer decoded = DecodePCX(state, PaddedPcx(width, height, codes, line));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), decoded.pixels.begin(), decoded.pixels.end()))
        << width << " wide";
  }
}

}  // namespace
}  // namespace tilecast
