/*
 * Compares whole PCX files built in memory with the bytes expected, then holds the row encoders
 * for particular processors against the portable one. The file tests go through Encode, which
 * returns what the encoder left in a memory sink: 128 header bytes, the coded rows, a marker byte
 * and 768 palette bytes. The later tests run only forms the processor supports and check which
 * function the selectors return.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/fatal_error.h"
#include "common/output_sink.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
#include "pcx/pcx_rows.h"
#include "support/processor_probe.h"

namespace tilecast {
namespace {

// The pattern repeats after 251 bytes rather than 256, so entry 256 holds 5 and not 0, and a
// palette copied from an offset 256 bytes off shows up.
Palette CountingPalette() {
  Palette palette;
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 251);
  return palette;
}

Bytes Encode(const std::vector<std::uint8_t>& pixels, int width, int height, int stride, const Palette& palette) {
  MemorySink sink(256);
  EncodePCX(sink, pixels, width, height, stride, palette);
  return sink.Contents();
}

// Low byte first, as PCX stores its 16-bit numbers. The offset is not checked, so callers must
// know that the file is long enough.
int Word(const Bytes& file, std::size_t offset) { return file[offset] | (file[offset + 1] << 8); }

void ExpectHeader(const Bytes& file, int xmax, int ymax, int width, int height) {
  // A failure here leaves only this helper, not the calling test; it keeps the reads below inside
  // the file.
  ASSERT_GE(file.size(), 128u);
  EXPECT_EQ(file[0], 10);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(Word(file, 4), 0);
  EXPECT_EQ(Word(file, 6), 0);
  // The last column, not the width: a picture 2 wide gives 1, and a width of 0 wraps round to
  // 65535.
  EXPECT_EQ(Word(file, 8), xmax);
  EXPECT_EQ(Word(file, 10), ymax);
  EXPECT_EQ(Word(file, 12), width);
  EXPECT_EQ(Word(file, 14), height);
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(Word(file, 66), width);
  EXPECT_EQ(Word(file, 68), 1);
  for (std::size_t i = 16; i < 65; ++i) EXPECT_EQ(file[i], 0) << "offset " << i;
  for (std::size_t i = 70; i < 128; ++i) EXPECT_EQ(file[i], 0) << "offset " << i;
}

TEST(EncodePCX, TwoByTwoPictureIsByteExact) {
  const Palette palette = CountingPalette();
  const Bytes file = Encode({0, 200, 7, 7}, 2, 2, 2, palette);
  ASSERT_EQ(file.size(), 902u);
  ExpectHeader(file, 1, 1, 2, 2);
  // Only 200 needs the escape byte 193, so four pixels take 5 bytes. The marker then stands at 128
  // + 5 = 133, and the file has 134 + 768 = 902 bytes.
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 133), (Bytes{0, 193, 200, 7, 7}));
  EXPECT_EQ(file[133], 12);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.begin() + 134));
}

TEST(EncodePCX, EmptyPictureStillGivesAFile) {
  const Bytes file = Encode({}, 0, 0, 0, CountingPalette());
  ASSERT_EQ(file.size(), 897u);
  ExpectHeader(file, 65535, 65535, 0, 0);
  EXPECT_EQ(file[128], 12);
}

TEST(EncodePCX, EscapesOnlyValuesOf192AndAbove) {
  // Long enough for the eight-at-a-time path and its tail, every value once.
  std::vector<std::uint8_t> row(256);
  // 37 is odd and shares no factor with 256, so no value comes twice. It also scatters the 64
  // escaped values among the others: the first eight are 0, 37, 74, 111, 148, 185, 222 and 3, with
  // one escape.
  for (int i = 0; i < 256; ++i) row[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 37) % 256);
  const Bytes file = Encode(row, 256, 1, 256, CountingPalette());
  Bytes expected;
  for (std::uint8_t value : row) {
    if (value >= 192) expected.push_back(193);
    expected.push_back(value);
  }
  ASSERT_EQ(file.size(), 128 + expected.size() + 769);
  EXPECT_EQ(Bytes(file.begin() + 128, file.end() - 769), expected);
}

TEST(EncodePCX, EqualNeighboursAreNotJoinedIntoRuns) {
  EXPECT_EQ(Encode(std::vector<std::uint8_t>(100, 5), 100, 1, 100, CountingPalette()).size(), 128u + 100 + 769);
  // A byte with both top bits set is read as a run count, so 200 has to be written as a run of
  // one, 193 then 200. Joined runs would take fewer than these 200 bytes.
  const Bytes escaped = Encode(std::vector<std::uint8_t>(100, 200), 100, 1, 100, CountingPalette());
  ASSERT_EQ(escaped.size(), 128u + 200 + 769);
  for (std::size_t i = 128; i < 328; i += 2) {
    EXPECT_EQ(escaped[i], 193);
    EXPECT_EQ(escaped[i + 1], 200);
  }
}

TEST(EncodePCX, ReadsOnlyTheRowsAtTheirStride) {
  // Width 3, stride 5: the two bytes between rows are never written.
  const Bytes file = Encode({1, 2, 3, 99, 99, 4, 5, 6}, 3, 2, 5, CountingPalette());
  ASSERT_EQ(file.size(), 128u + 6 + 769);
  // The row length in the header is the width, neither the stride of 5 nor rounded up to an even
  // number.
  EXPECT_EQ(Word(file, 66), 3);
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 134), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(CheckPcxSize, RefusesSidesAbove65535) {
  EXPECT_NO_THROW(CheckPcxSize(65535, 65535));
  EXPECT_NO_THROW(CheckPcxSize(0, 0));
  try {
    CheckPcxSize(65536, 3);
    // Reached only when nothing was thrown, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const FatalErrorReport& error) {
    EXPECT_STREQ(error.what(), "Picture too large for pcx: 65536 x 3\n");
  }
}

}  // namespace
}  // namespace tilecast

namespace tilecast {
namespace {

// The processor-specific row encoders must give exactly the portable one's bytes.
TEST(EncodePcxRow, EveryFormGivesTheSameBytes) {
#if TILECAST_HAS_BYTE_SHUFFLE
  // Calling a form whose instructions the processor lacks would crash the test program, so a form
  // is listed only after its feature is found.
  std::vector<std::pair<const char*, pcx::EncodeRowFunction>> forms;
  if (__builtin_cpu_supports("ssse3")) forms.emplace_back("SSSE3", pcx::EncodeRowShuffled);
  if (__builtin_cpu_supports("avx2")) forms.emplace_back("AVX2", pcx::EncodeRowAvx2);
  if (testing::ProbeTheProcessor().avx512) forms.emplace_back("AVX-512", pcx::EncodeRowAvx512);
  if (forms.empty()) GTEST_SKIP() << "this processor has neither SSSE3 nor AVX2";
  std::mt19937 random(11);
  // Widths at and on both sides of 8, 16, 32 and 64 try whole blocks as well as leftover pixels.
  for (int width : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 97, 1000}) {
    for (int escape_percent : {0, 2, 25, 50, 100}) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
      for (auto& p : row)
        p = static_cast<std::uint8_t>(static_cast<int>(random() % 100) < escape_percent ? 192 + random() % 64
                                                                                        : random() % 192);
      // An escaped pixel takes two bytes, so 1000 pixels may need 2000. The extra byte keeps the
      // buffer from being empty at width 0.
      std::vector<std::uint8_t> portable(2 * row.size() + 1);
      const auto portable_end = pcx::EncodeRowPortable(row.data(), width, portable.data()) - portable.data();
      portable.resize(static_cast<std::size_t>(portable_end));
      for (const auto& [name, encode] : forms) {
        std::vector<std::uint8_t> fast(2 * row.size() + 1);
        const auto fast_end = encode(row.data(), width, fast.data()) - fast.data();
        ASSERT_EQ(portable_end, fast_end) << name << ", " << width << " pixels, " << escape_percent << " % escaped";
        fast.resize(static_cast<std::size_t>(fast_end));
        EXPECT_EQ(portable, fast) << name << ", " << width << " pixels, " << escape_percent << " % escaped";
      }
    }
  }
#else
  GTEST_SKIP() << "only one form on this processor";
#endif
}

// Each loop runs the fastest form the processor has, and no form it lacks
// (run under emulated processors by tests/cpu/run_cpu_models.sh).
TEST(PcxRowForms, EachLoopTakesTheFastestFormThisProcessorHas) {
#if TILECAST_HAS_BYTE_SHUFFLE || TILECAST_HAS_AVX2_BLOCKS
  const testing::ProbedFeatures features = testing::ProbeTheProcessor();
  SCOPED_TRACE(std::string("SSSE3 ") + (features.ssse3 ? "yes" : "no") + ", AVX2 " + (features.avx2 ? "yes" : "no") +
               ", AVX-512 " + (features.avx512 ? "yes" : "no"));
#endif
#if TILECAST_HAS_BYTE_SHUFFLE
  // The widest form is asked for first, because a processor with AVX-512 has AVX2 and SSSE3 too.
  EXPECT_EQ(pcx::EncodeRowForThisProcessor(), features.avx512  ? &pcx::EncodeRowAvx512
                                              : features.avx2  ? &pcx::EncodeRowAvx2
                                              : features.ssse3 ? &pcx::EncodeRowShuffled
                                                               : &pcx::EncodeRowPortable);
#endif
#if TILECAST_HAS_AVX2_BLOCKS
  // There is no SSSE3 step in this choice: a processor with SSSE3 but not AVX2 gets the portable
  // decoder.
  EXPECT_EQ(pcx::DecodeBlocksForThisProcessor(), features.avx512 ? &pcx::DecodeBlocksAvx512
                                                 : features.avx2 ? &pcx::DecodeBlocksAvx2
                                                                 : &pcx::DecodeBlocksPortable);
#else
  EXPECT_EQ(pcx::DecodeBlocksForThisProcessor(), &pcx::DecodeBlocksPortable);
#endif
}

// A build with TILECAST_SCALAR must run the portable forms everywhere.
TEST(PcxRowForms, ScalarBuildsChooseThePortableForms) {
#ifdef TILECAST_SCALAR
  EXPECT_EQ(pcx::EncodeRowForThisProcessor(), &pcx::EncodeRowPortable);
  EXPECT_EQ(pcx::DecodeBlocksForThisProcessor(), &pcx::DecodeBlocksPortable);
#else
  GTEST_SKIP() << "not a scalar build";
#endif
}

}  // namespace
}  // namespace tilecast
