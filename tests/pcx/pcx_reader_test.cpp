#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "common/fatal_error.h"
#include "fixtures/exact_pieces.h"
#include "fixtures/pcx_fixtures.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
#include "pcx/pcx_source.h"
#include "support/processor_probe.h"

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

// The report a refused file gets, its detail line included, or "" when it is read.
std::string Refusal(const ByteList& file) {
  ConversionState state;
  try {
    DecodePCX(state, file);
    return "";
  } catch (const FatalErrorReport& error) {
    return error.what() + error.detail();
  }
}

// The same through PcxSource, reading the file a byte at a time, each byte in an allocation of its own.
std::string RefusalInPieces(const ByteList& file) {
  try {
    fixtures::ExactPieceSource input(file);
    PcxSource source(input, 1);
    ByteList rows(source.Info().RowBytes() * static_cast<std::size_t>(source.Info().height));
    source.ReadRows(rows, source.Info().height);
    return "";
  } catch (const FatalErrorReport& error) {
    return error.what() + error.detail();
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
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(Pixels(picture), pixels) << width << " x " << height;
  }
}

// One small file of each kind that is read, and the indices it holds.
struct KindCase {
  const char* what;
  fixtures::PcxFields fields;
  ByteList data;
  int width, height;
  ByteList indices;
};

fixtures::PcxFields Fields(int bits, int planes, int width, int height, int bytes_per_line, int encoding = 1) {
  fixtures::PcxFields fields;
  fields.bits = static_cast<std::uint8_t>(bits);
  fields.planes = static_cast<std::uint8_t>(planes);
  fields.xmax = static_cast<std::uint16_t>(width - 1);
  fields.ymax = static_cast<std::uint16_t>(height - 1);
  fields.bytes_per_line = static_cast<std::uint16_t>(bytes_per_line);
  fields.encoding = static_cast<std::uint8_t>(encoding);
  return fields;
}

fixtures::PcxFields WithOrigin(fixtures::PcxFields fields, int xmin, int ymin) {
  fields.xmin = static_cast<std::uint16_t>(fields.xmin + xmin);
  fields.xmax = static_cast<std::uint16_t>(fields.xmax + xmin);
  fields.ymin = static_cast<std::uint16_t>(fields.ymin + ymin);
  fields.ymax = static_cast<std::uint16_t>(fields.ymax + ymin);
  return fields;
}

ByteList WithPaletteBlock(ByteList data) {
  data.push_back(12);
  for (int i = 0; i < 768; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
  return data;
}

const ByteList kTwoByTwoCodes = {0xC1, 200, 5, 0xC2, 7};  // rows 200 5 and 7 7

std::vector<KindCase> KindCases() {
  return {
      {"8-bit, origin 0", Fields(8, 1, 2, 2, 2), kTwoByTwoCodes, 2, 2, {200, 5, 7, 7}},
      {"8-bit, xmin 10 and ymin 5, palette block after the pixels", WithOrigin(Fields(8, 1, 2, 2, 2), 10, 5),
       WithPaletteBlock(kTwoByTwoCodes), 2, 2, {200, 5, 7, 7}},
      {"8-bit, xmin 1 only", WithOrigin(Fields(8, 1, 3, 1, 3), 1, 0), {1, 2, 3}, 3, 1, {1, 2, 3}},
      {"8-bit, ymin 1 only", WithOrigin(Fields(8, 1, 1, 2, 1), 0, 1), {4, 0xC1, 250}, 1, 2, {4, 250}},
      {"8-bit, xmin = xmax = 65535", WithOrigin(Fields(8, 1, 1, 1, 1), 65535, 0), {9}, 1, 1, {9}},
      {"8-bit uncompressed, padded lines, bytes of 192 and more as they stand", Fields(8, 1, 3, 2, 4, 0),
       {1, 200, 3, 9, 0xC5, 5, 255}, 3, 2, {1, 200, 3, 0xC5, 5, 255}},
      {"1-bit, escaped bytes", Fields(1, 1, 10, 2, 2), {0xB0, 0x40, 0xC1, 0xFF, 0xC1, 0xC0}, 10, 2,
       {1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"2-bit", Fields(2, 1, 5, 1, 2), {0x1B, 0x80}, 5, 1, {0, 1, 2, 3, 2}},
      {"4-bit, a run over a whole line", Fields(4, 1, 3, 2, 2), {0x1F, 0xA0, 0xC2, 0x34}, 3, 2, {1, 15, 10, 3, 4, 3}},
      {"1 bit x 2 planes", Fields(1, 2, 2, 1, 1), {0x80, 0x40}, 2, 1, {1, 2}},
      {"1 bit x 3 planes, padded", Fields(1, 3, 1, 2, 2), {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0x80}, 1, 2, {5, 6}},
      {"1 bit x 4 planes", Fields(1, 4, 3, 1, 1), {0xA0, 0x60, 0x20, 0xC1, 0xE0}, 3, 1, {9, 10, 15}},
      {"1 bit x 4 planes, a run across planes and rows", Fields(1, 4, 8, 2, 1), {0xC3, 0xFF, 0x0F, 0xC4, 0x00}, 8, 2,
       {7, 7, 7, 7, 15, 15, 15, 15, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"1 bit x 4 planes, uncompressed", Fields(1, 4, 3, 1, 1, 0), {0xE0, 0x00, 0x00, 0x00}, 3, 1, {1, 1, 1}},
      {"4-bit, 0 planes reads as one", Fields(4, 0, 2, 1, 1), {0x5A}, 2, 1, {5, 10}},
  };
}

TEST(DecodePCX, EachKindAndVersionGivesItsIndices) {
  for (const KindCase& c : KindCases()) {
    for (int version = 0; version <= 5; ++version) {
      fixtures::PcxFields fields = c.fields;
      fields.version = static_cast<std::uint8_t>(version);
      ConversionState state;
      const ImageBuffer picture = DecodePCX(state, fixtures::BuildPcx(fields, c.data));
      EXPECT_EQ(picture.width, c.width) << c.what;
      EXPECT_EQ(picture.height, c.height) << c.what;
      EXPECT_EQ(Pixels(picture), c.indices) << c.what << ", version " << version;
    }
  }
}

TEST(PcxSource, StripsOfAnySizeGiveTheSameRows) {
  for (const KindCase& c : KindCases()) {
    const ByteList file = fixtures::BuildPcx(c.fields, c.data);
    // Pieces of the file of one byte, of a few, and all at once, each in an allocation of its own.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, pcx::ScanLineReader::kPiece}) {
      fixtures::ExactPieceSource input(file);
      PcxSource source(input, piece);
      ByteList rows;
      for (int y = 0; y < c.height; ++y) {
        ByteList row(source.Info().RowBytes());
        source.ReadRows(row, 1);
        rows.insert(rows.end(), row.begin(), row.end());
      }
      EXPECT_EQ(rows, c.indices) << c.what << ", pieces of " << piece;
    }
  }
  // A tall picture read three rows at a time, a run crossing every strip.
  const ByteList file = fixtures::BuildPcx(Fields(8, 1, 2, 7, 2), {0xCE, 4});
  PcxSource source(file);
  ByteList strip(6);
  for (int y = 0; y < 6; y += 3) {
    source.ReadRows(strip, 3);
    EXPECT_EQ(strip, ByteList(6, 4));
  }
  strip.resize(2);
  source.ReadRows(strip, 1);
  EXPECT_EQ(strip, ByteList(2, 4));
}

TEST(PcxSource, TwentyFourBitFilesGiveOpaqueColours) {
  // Red, green and blue planes of 2 bytes, a run carrying from the blue plane of row 0 into row 1.
  const ByteList file =
      fixtures::BuildPcx(Fields(8, 3, 2, 2, 2), {10, 20, 30, 40, 50, 0xC3, 200, 1, 2, 3, 4});
  PcxSource source(file);
  ASSERT_EQ(source.Info().kind, PictureInfo::Kind::kTruecolour);
  EXPECT_FALSE(source.Info().has_palette);
  ByteList rows(2 * source.Info().RowBytes());
  source.ReadRows(rows, 2);
  EXPECT_EQ(rows, (ByteList{10, 30, 50, 255, 20, 40, 200, 255, 200, 1, 3, 255, 200, 2, 4, 255}));
}

TEST(PcxSource, ThirtyTwoBitFilesGiveTheirAlpha) {
  // Red, green, blue and alpha planes of 2 bytes each, one row.
  const ByteList file = fixtures::BuildPcx(Fields(8, 4, 2, 1, 2, 0), {10, 20, 30, 40, 50, 60, 0, 255});
  PcxSource source(file);
  ASSERT_EQ(source.Info().kind, PictureInfo::Kind::kTruecolour);
  ByteList row(source.Info().RowBytes());
  source.ReadRows(row, 1);
  EXPECT_EQ(row, (ByteList{10, 30, 50, 0, 20, 40, 60, 255}));
}

TEST(PcxSource, ColoursOfEachKind) {
  ByteList map(48);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(100 + i);
  const auto info_of = [&map](fixtures::PcxFields fields, const ByteList& data) {
    fields.header_map = map;
    return PcxSource(fixtures::BuildPcx(fields, data)).Info();
  };
  const auto entry = [](const PictureInfo& info, int index) {
    return ByteList(info.palette.begin() + 3 * index, info.palette.begin() + 3 * index + 3);
  };

  // 8-bit: the 256-colour block of a version-5 file; none without it, nor before version 5.
  const ByteList with_block = WithPaletteBlock(kTwoByTwoCodes);
  const PictureInfo eight = info_of(Fields(8, 1, 2, 2, 2), with_block);
  ASSERT_TRUE(eight.has_palette);
  EXPECT_TRUE(std::equal(eight.palette.begin(), eight.palette.end(), with_block.end() - 768));
  EXPECT_FALSE(info_of(Fields(8, 1, 2, 2, 2), kTwoByTwoCodes).has_palette);
  fixtures::PcxFields version_4 = Fields(8, 1, 2, 2, 2);
  version_4.version = 4;
  EXPECT_FALSE(info_of(version_4, with_block).has_palette);

  // 1-bit: the map's first two entries; black and white where the map gives both one colour.
  const PictureInfo one = info_of(Fields(1, 1, 8, 1, 1), {0x0F});
  ASSERT_TRUE(one.has_palette);
  EXPECT_EQ(entry(one, 0), (ByteList{100, 101, 102}));
  EXPECT_EQ(entry(one, 1), (ByteList{103, 104, 105}));
  EXPECT_EQ(entry(one, 2), (ByteList{0, 0, 0}));
  for (const ByteList& same : {ByteList(48, 0), ByteList{7, 7, 7, 7, 7, 7, 1, 2, 3}}) {
    fixtures::PcxFields fields = Fields(1, 1, 8, 1, 1);
    fields.header_map = same;
    const PictureInfo mono = PcxSource(fixtures::BuildPcx(fields, {0x0F})).Info();
    EXPECT_EQ(entry(mono, 0), (ByteList{0, 0, 0}));
    EXPECT_EQ(entry(mono, 1), (ByteList{255, 255, 255}));
  }

  // Up to 16 colours: the header map, as many entries as the depth has.
  const PictureInfo two = info_of(Fields(2, 1, 4, 1, 1), {0x1B});
  EXPECT_EQ(entry(two, 3), (ByteList{109, 110, 111}));
  EXPECT_EQ(entry(two, 4), (ByteList{0, 0, 0}));
  for (const auto& [bits, planes] : {std::pair{4, 1}, {1, 4}}) {
    const PictureInfo sixteen = info_of(Fields(bits, planes, 1, 1, 1), ByteList(planes, 0));
    ASSERT_TRUE(sixteen.has_palette);
    EXPECT_TRUE(std::equal(map.begin(), map.end(), sixteen.palette.begin())) << bits << " x " << planes;
    EXPECT_EQ(entry(sixteen, 16), (ByteList{0, 0, 0}));
  }
}

TEST(DecodePCX, TruncatedFilesSayWhereTheDataEnds) {
  const std::pair<ByteList, std::string> cases[] = {
      {[] {
         ByteList header = PcxHeader(PcxFieldsFor(1, 1));
         header.pop_back();
         return header;
       }(),
       "truncated: the file holds 127 bytes, fewer than the 128 of a PCX header"},
      {BuildPcx(1, 1, {}), "truncated: 0 bytes of pixel data cannot hold a 1 x 1 picture"},
      // 200 code bytes give at most 6300 pixels: a 65536 x 65536 picture is refused before allocation.
      {BuildPcx(65536, 65536, ByteList(200, 0xFF)), "truncated: 200 bytes of pixel data cannot hold a 65536 x 65536 picture"},
      // For 1-bit pictures the bound is eight pixels a byte: 200 bytes can give 6300 of 1 x 50400 lines.
      {fixtures::BuildPcx(Fields(1, 1, 50400, 2, 6300), ByteList(200, 0xFF)),
       "truncated: 200 bytes of pixel data cannot hold a 50400 x 2 picture"},
      {fixtures::BuildPcx(Fields(8, 1, 3, 2, 3, 0), {1, 2, 3, 4, 5}),
       "truncated: 5 bytes of pixel data cannot hold a 3 x 2 picture"},
      {BuildPcx(3, 2, {1, 2, 3, 4, 5}), "truncated: the pixel data ends in row 2 of 2"},
      {BuildPcx(3, 3, {0xC1, 1, 2, 3, 0xC2}), "truncated: the pixel data ends in row 2 of 3"},
      {BuildPcx(1, 2, {0xC0, 5, 0xC0, 5}), "truncated: the pixel data ends in row 1 of 2"},
      {fixtures::BuildPcx(Fields(1, 4, 8, 2, 1), {0xC7, 0xFF}), "truncated: the pixel data ends in row 2 of 2"},
  };
  for (const auto& [file, detail] : cases) {
    EXPECT_EQ(Refusal(file), "Bad pcx file\n" + detail + "\n") << detail;
    EXPECT_EQ(RefusalInPieces(file), "Bad pcx file\n" + detail + "\n") << detail << ", read a byte at a time";
  }
}

// Rows handed out before the data ends stay as they were decoded.
TEST(PcxSource, RowsBeforeTheEndOfTheDataStayValid) {
  const ByteList file = BuildPcx(2, 3, {1, 2, 3, 4, 5});
  PcxSource source(file);
  ByteList strip(2);
  source.ReadRows(strip, 1);
  EXPECT_EQ(strip, (ByteList{1, 2}));
  source.ReadRows(strip, 1);
  EXPECT_EQ(strip, (ByteList{3, 4}));
  EXPECT_THROW(source.ReadRows(strip, 1), FatalErrorReport);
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

// Random codes of a chosen mix: plain bytes, escaped single pixels, runs of
// two pixels, longer runs and empty runs.
ByteList MixedCodes(std::mt19937& random, std::size_t count, int escape_percent, int run_percent,
                    int pair_percent = 0) {
  ByteList codes;
  while (codes.size() < count) {
    const int pick = static_cast<int>(random() % 100);
    if (pick < escape_percent) {
      codes.push_back(0xC1);
      codes.push_back(static_cast<std::uint8_t>(random()));
    } else if (pick < escape_percent + pair_percent) {
      codes.push_back(0xC2);
      codes.push_back(static_cast<std::uint8_t>(random()));
    } else if (pick < escape_percent + pair_percent + run_percent) {
      codes.push_back(static_cast<std::uint8_t>(0xC0 | (random() % 64)));
      codes.push_back(static_cast<std::uint8_t>(random()));
    } else {
      codes.push_back(static_cast<std::uint8_t>(random() % 192));
    }
  }
  return codes;
}

// The simplest reading of the codes, one at a time: the reference.
ByteList ReferencePixels(const ByteList& codes) {
  ByteList pixels;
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

// A vector form of the block loop must leave the same pixels and positions as the portable one.
void ExpectPortableResult(pcx::DecodeBlocksFunction form) {
  std::mt19937 random(5);
  for (std::size_t limit : {0u, 100u, 2079u, 2080u, 2200u, 5000u, 20000u}) {
    for (const auto& [escapes, runs, pairs] : {std::tuple{0, 0, 0}, {25, 0, 0}, {50, 5, 0}, {0, 30, 0}, {100, 0, 0},
                                               {10, 10, 0}, {0, 100, 0}, {20, 0, 10}, {0, 0, 100}, {30, 20, 30}}) {
      const ByteList codes = MixedCodes(random, 3 * limit + 200, escapes, runs, pairs);
      for (std::size_t start : {0u, 1u, 5u}) {
        if (start > limit) continue;
        std::vector<std::uint8_t> portable(limit + 1, 0xAA), vector(limit + 1, 0xAA);
        std::size_t portable_pos = start, vector_pos = start, portable_written = start, vector_written = start;
        pcx::DecodeBlocksPortable(codes.data(), portable_pos, codes.size(), portable.data(), portable_written, limit);
        form(codes.data(), vector_pos, codes.size(), vector.data(), vector_written, limit);
        const std::string what = std::to_string(limit) + " pixels, " + std::to_string(escapes) + " % escapes, " +
                                 std::to_string(pairs) + " % runs of two, " + std::to_string(runs) +
                                 " % runs, from " + std::to_string(start);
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
}

TEST(DecodePcxBlocks, Avx2FormGivesThePortableResult) {
#if TILECAST_HAS_AVX2_BLOCKS
  if (!testing::ProbeTheProcessor().avx2) GTEST_SKIP() << "this processor has no AVX2";
  ExpectPortableResult(pcx::DecodeBlocksAvx2);
#else
  GTEST_SKIP() << "only one form on this processor";
#endif
}

TEST(DecodePcxBlocks, Avx512FormGivesThePortableResult) {
#if TILECAST_HAS_AVX2_BLOCKS
  if (!testing::ProbeTheProcessor().avx512) GTEST_SKIP() << "this processor has no AVX-512 with VBMI2";
  ExpectPortableResult(pcx::DecodeBlocksAvx512);
#else
  GTEST_SKIP() << "only one form on this processor";
#endif
}

// Codes and pixels handed over in pieces of any size give what one piece
// gives: runs carried across the end of an output piece, run codes left for
// the next input piece when their value byte is missing.
TEST(DecodePcxCodes, PiecesOfAnySizeGiveTheReferencePixels) {
  std::mt19937 random(11);
  for (const auto& [escapes, runs, pairs] : {std::tuple{0, 0, 0}, {30, 10, 0}, {0, 60, 0}, {90, 5, 0}, {20, 5, 40}}) {
    const ByteList codes = MixedCodes(random, 20000, escapes, runs, pairs);
    const ByteList expected = ReferencePixels(codes);
    for (const pcx::DecodeBlocksFunction blocks : {&pcx::DecodeBlocksPortable, pcx::DecodeBlocksForThisProcessor()}) {
      for (const std::size_t piece : {1u, 7u, 64u, 129u, 1000u, 1u << 20}) {
        ByteList pixels(expected.size());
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
        EXPECT_EQ(pixels, expected) << escapes << " % escapes, " << pairs << " % runs of two, " << runs
                                    << " % runs, piece " << piece;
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

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tilecast {
namespace {

// Every form of the block loop this processor runs, the portable one first.
std::vector<std::pair<const char*, pcx::DecodeBlocksFunction>> FormsOfThisProcessor() {
  std::vector<std::pair<const char*, pcx::DecodeBlocksFunction>> forms = {{"portable", pcx::DecodeBlocksPortable}};
#if TILECAST_HAS_AVX2_BLOCKS
  const testing::ProbedFeatures features = testing::ProbeTheProcessor();
  if (features.avx2) forms.emplace_back("AVX2", pcx::DecodeBlocksAvx2);
  if (features.avx512) forms.emplace_back("AVX-512", pcx::DecodeBlocksAvx512);
#endif
  return forms;
}

// The pixel data of real files (the bundled example, the fuzz seeds and,
// where the folder is there, the shared corpus of files other programs
// wrote), everything past the header taken as run codes: every form decodes
// it to the same pixels and stops at the same code.
TEST(DecodePcxCodes, EveryFormAgreesOnRealFiles) {
  namespace fs = std::filesystem;
  const fs::path root = TILECAST_SOURCE_DIR;
  std::vector<fs::path> files = {root / "examples" / "sprite.pcx"};
  for (const fs::path& folder : {root / "fuzz" / "corpus" / "pcx", root / ".." / "shared" / "corpora" / "pcx"}) {
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  const auto forms = FormsOfThisProcessor();
  constexpr std::size_t kHeader = 128;
  constexpr std::size_t kMostPixels = std::size_t{1} << 24;
  std::size_t decoded = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const ByteList bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= kHeader) continue;
    const ByteList codes(bytes.begin() + kHeader, bytes.end());
    const std::size_t count = std::min(kMostPixels, 63 * codes.size());
    std::vector<ByteList> outputs;
    std::vector<std::size_t> positions;
    for (const auto& [name, form] : forms) {
      ByteList pixels(count);
      std::size_t pos = 0;
      pcx::RunCarry carry;
      pixels.resize(pcx::DecodeCodes(codes.data(), pos, codes.size(), pixels.data(), count, carry, form));
      outputs.push_back(std::move(pixels));
      positions.push_back(pos);
    }
    for (std::size_t f = 1; f < forms.size(); ++f) {
      EXPECT_EQ(positions[f], positions[0]) << forms[f].first << ", " << file;
      EXPECT_TRUE(outputs[f] == outputs[0]) << forms[f].first << " decodes other pixels in " << file;
    }
    ++decoded;
  }
  EXPECT_GT(decoded, 100u);  // the fuzz seeds at least
}

}  // namespace
}  // namespace tilecast
