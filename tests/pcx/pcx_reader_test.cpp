#include <gtest/gtest.h>

#include <random>

#include "driver/services.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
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

namespace tilecast {
namespace {

// Random codes of a chosen mix: plain bytes, escaped single pixels, longer runs and empty runs.
testing::ByteList MixedCodes(std::mt19937& random, std::size_t count, int escape_percent, int run_percent) {
  testing::ByteList codes;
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

// The simplest reading of the codes, one at a time: the reference.
testing::ByteList ReferencePixels(const testing::ByteList& codes) {
  testing::ByteList pixels;
  for (std::size_t at = 0; at < codes.size();) {
    if (codes[at] < 0xC0) {
      pixels.push_back(codes[at++]);
    } else if (at + 1 < codes.size()) {
      pixels.insert(pixels.end(), codes[at] & 0x3F, codes[at + 1]);
      at += 2;
    } else {
      break;
    }
  }
  return pixels;
}

// The vector form of the block loop must leave the same pixels and positions as the portable one.
TEST(DecodePcxBlocks, EveryFormGivesTheSameResult) {
#if TILECAST_HAS_AVX2_BLOCKS
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 random(5);
  for (std::size_t limit : {0u, 63u, 64u, 100u, 1000u, 4000u}) {
    for (const auto& [escapes, runs] : {std::pair{0, 0}, {25, 0}, {50, 5}, {0, 30}, {100, 0}, {10, 10}}) {
      const testing::ByteList codes = MixedCodes(random, 3 * limit + 200, escapes, runs);
      for (std::size_t start : {0u, 1u, 5u}) {
        if (start > limit) continue;
        std::vector<std::uint8_t> portable(limit + 1, 0xAA), vector(limit + 1, 0xAA);
        std::size_t portable_pos = start, vector_pos = start, portable_written = start, vector_written = start;
        pcx::DecodeBlocksPortable(codes.data(), portable_pos, codes.size(), portable.data(), portable_written, limit);
        pcx::DecodeBlocksAvx2(codes.data(), vector_pos, codes.size(), vector.data(), vector_written, limit);
        const std::string what = std::to_string(limit) + " pixels, " + std::to_string(escapes) + " % escapes, " +
                                 std::to_string(runs) + " % runs, from " + std::to_string(start);
        ASSERT_EQ(portable_pos, vector_pos) << what;
        ASSERT_EQ(portable_written, vector_written) << what;
        ASSERT_LE(portable_written, limit) << what;
        // Nothing is stored at or past the limit.
        EXPECT_EQ(portable[limit], 0xAA) << what;
        EXPECT_EQ(vector[limit], 0xAA) << what;
        portable.resize(portable_written);
        vector.resize(vector_written);
        EXPECT_EQ(portable, vector) << what;
      }
    }
  }
#else
  GTEST_SKIP() << "only one form on this processor";
#endif
}

// Codes and pixels handed over in pieces of any size give what one piece
// gives: runs carried across the end of an output piece, run codes left for
// the next input piece when their value byte is missing.
TEST(DecodePcxCodes, PiecesOfAnySizeGiveTheReferencePixels) {
  std::mt19937 random(11);
  for (const auto& [escapes, runs] : {std::pair{0, 0}, {30, 10}, {0, 60}, {90, 5}}) {
    const testing::ByteList codes = MixedCodes(random, 20000, escapes, runs);
    const testing::ByteList expected = ReferencePixels(codes);
    for (const pcx::DecodeBlocksFunction blocks : {&pcx::DecodeBlocksPortable, pcx::DecodeBlocksForThisProcessor()}) {
      for (const std::size_t piece : {1u, 7u, 64u, 129u, 1000u, 1u << 20}) {
        testing::ByteList pixels(expected.size());
        pcx::RunCarry carry;
        std::size_t written = 0;
        std::size_t code_start = 0;  // the codes in hand: [code_start, code_end)
        std::size_t code_end = std::min(codes.size(), piece);
        while (written < pixels.size()) {
          const std::size_t want = std::min(pixels.size() - written, 1 + random() % (2 * piece));
          std::size_t pos = 0;
          std::size_t got = 0;
          for (;;) {
            got += pcx::DecodeCodes(codes.data() + code_start, pos, code_end - code_start,
                                    pixels.data() + written + got, want - got, carry, blocks);
            if (got == want || code_end == codes.size()) break;
            code_start += pos;
            pos = 0;
            code_end = std::min(codes.size(), code_end + piece);
          }
          code_start += pos;
          ASSERT_EQ(got, want) << "piece " << piece;
          written += got;
        }
        EXPECT_EQ(pixels, expected) << escapes << " % escapes, " << runs << " % runs, piece " << piece;
      }
    }
  }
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
    testing::ByteList codes;
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t run = 1;
      while (at + run < stream.size() && run < 63 && stream[at + run] == stream[at]) ++run;
      if (run > 1 || stream[at] >= 0xC0) codes.push_back(static_cast<std::uint8_t>(0xC0 | run));
      codes.push_back(stream[at]);
      at += run;
    }
    ConversionState state;
    const ImageBuffer decoded = DecodePCX(state, testing::BuildPcx(width, height, codes, line));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), decoded.pixels.begin(), decoded.pixels.end()))
        << width << " wide";
  }
}

}  // namespace
}  // namespace tilecast
