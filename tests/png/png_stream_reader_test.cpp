// OpenStreamedPng: every kind it takes reads as libspng reads it, through
// either engine, inflated as the rows are asked for or on a thread ahead of
// them, whatever the filters and IDAT chunks; the kinds and forms it
// leaves to libspng; and the refusals that say what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "common/fatal_error.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "png/png.h"
#include "png/png_stream_reader.h"

namespace tilecast {
namespace {

using fixtures::BuildPng;
using fixtures::ByteList;
using fixtures::PngChunk;
using fixtures::PngLayout;
using fixtures::PngRecipe;

// libspng serves as the reference for OpenStreamedPng: both decode the same generated files and
// must agree on pixels, palette and alpha, or both must refuse a damaged one. A null result from
// OpenStreamedPng means that the file is left to libspng, while damage found later, in the image
// data, is thrown as rows are read. Open points a MemoryByteSource at the file and opens on it;
// TwoChunks assembles files whose image data is split at a known place, so that single bytes can
// be damaged by offset.
std::vector<std::uint16_t> RandomSamples(std::size_t count, int bit_depth, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint16_t> samples(count);
  // Runs of a few equal samples, so that the stream holds matches as well as literals.
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = i % 4 != 0 && i > 0 ? samples[i - 1] : static_cast<std::uint16_t>(random() & ((1u << bit_depth) - 1));
  return samples;
}

// The samples of an RGB picture, every fifth pixel `key`, and the two after
// it `key` with one channel other: only a match in all three is transparent.
std::vector<std::uint16_t> RgbSamplesAroundKey(std::size_t pixels, const std::array<std::uint16_t, 3>& key) {
  std::vector<std::uint16_t> samples = RandomSamples(3 * pixels, 8, 11);
  for (std::size_t p = 0; p + 2 < pixels; p += 5) {
    std::copy(key.begin(), key.end(), samples.begin() + static_cast<std::ptrdiff_t>(3 * p));
    std::copy(key.begin(), key.end(), samples.begin() + static_cast<std::ptrdiff_t>(3 * p + 3));
    std::copy(key.begin(), key.end(), samples.begin() + static_cast<std::ptrdiff_t>(3 * p + 6));
    samples[3 * p + 5] ^= 1;  // the blue of the next pixel
    samples[3 * p + 6] ^= 1;  // the red of the one after
  }
  return samples;
}

// Byte i is i * 5 + 3 modulo 256, so entry 0 is 3, 8, 13 and entry 1 is 18, 23, 28. Entries start
// 15 apart, and 15 is odd, so even 256 entries are all different and a wrong index shows as a
// wrong colour.
ByteList SomePalette(int entries) {
  ByteList palette(3 * static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 5 + 3);
  return palette;
}

// An engine, and where the image data is inflated: as the rows are asked for, or on a thread ahead of them.
struct Reading {
  zstream::Engine engine;
  InflateAhead ahead;
};

std::vector<Reading> EveryReading() {
  std::vector<Reading> readings;
  for (const zstream::Engine engine : zstream::AvailableEngines())
    for (const InflateAhead ahead : {InflateAhead::kNever, InflateAhead::kAlways}) readings.push_back({engine, ahead});
  return readings;
}

std::string Named(const Reading& reading) {
  return std::string(zstream::EngineName(reading.engine)) +
         (reading.ahead == InflateAhead::kAlways ? ", inflated ahead" : ", inflated as asked");
}

std::unique_ptr<PictureSource> Open(const ByteList& file, MemoryByteSource& input, const Reading& reading) {
  input = MemoryByteSource(file);
  return OpenStreamedPng(input, reading.engine, reading.ahead);
}

// The refusal's two lines, or "accepted".
std::string Outcome(PictureSource& source, int strip) {
  // The source is already open here, so what is caught came from reading rows, not from opening.
  try {
    fixtures::ReadInStrips(source, strip);
  } catch (const FatalErrorReport& error) {
    return error.what() + error.detail();
  }
  return "accepted";
}

TEST(PngStreamReader, EveryKindReadsAsLibspngReadsIt) {
  struct Kind {
    int colour_type;
    int depth;
    std::vector<std::uint8_t> trns;
  };
  const std::array<std::uint16_t, 3> key = {0, 200, 17};
  const Kind kinds[] = {{3, 8, {0, 128, 255, 7}}, {3, 4, {}},     {3, 2, {9}}, {3, 1, {}},
                        {0, 8, {0, 77}},          {0, 4, {0, 5}}, {0, 2, {}},  {0, 1, {0, 1}},
                        {2, 8, {}},               {2, 8, {0, 0, 0, 200, 0, 17}}, {6, 8, {}}};
  // 301 wide: rows end part-way through a byte at every depth below 8; 130 high: more than one piece of inflated rows at 8 bits.
  const int width = 301;
  const int height = 130;
  const PngLayout layouts[] = {{fixtures::kCycleFilters, 0, {}},
                               {4, 1000, PngChunk("tEXt", {'k', 0, 'v'})},
                               {fixtures::kCycleFilters, 1, {}}};
  for (const Kind& kind : kinds) {
    const std::size_t channels = kind.colour_type == 2 ? 3 : kind.colour_type == 6 ? 4 : 1;
    PngRecipe recipe{width, height, kind.colour_type, kind.depth, false,
                     kind.colour_type == 2 ? RgbSamplesAroundKey(width * height, key)
                                           : RandomSamples(width * height * channels, kind.depth,
                                                           static_cast<std::uint32_t>(kind.depth + channels)),
                     kind.colour_type == 3 ? SomePalette(1 << kind.depth) : ByteList{}, ByteList(kind.trns)};
    for (const PngLayout& layout : layouts) {
      const ByteList file = BuildPng(recipe, layout);
      const std::unique_ptr<PictureSource> libspng = OpenLibspngSource(file);
      const ByteList expected = fixtures::ReadInStrips(*libspng, 1000);
      for (const Reading& reading : EveryReading()) {
        SCOPED_TRACE("colour type " + std::to_string(kind.colour_type) + ", " + std::to_string(kind.depth) +
                     " bits, filter " + std::to_string(layout.filter) + ", chunks of " +
                     std::to_string(layout.idat_piece) + ", " + Named(reading));
        MemoryByteSource input({});
        const std::unique_ptr<PictureSource> streamed = Open(file, input, reading);
        ASSERT_TRUE(streamed);
        const PictureInfo& info = streamed->Info();
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.kind, libspng->Info().kind);
        EXPECT_EQ(info.has_alpha, libspng->Info().has_alpha);
        EXPECT_EQ(info.has_palette, libspng->Info().has_palette);
        EXPECT_EQ(info.palette, libspng->Info().palette);
        EXPECT_EQ(info.alpha, libspng->Info().alpha);
        EXPECT_TRUE(fixtures::ReadInStrips(*streamed, 7) == expected);
      }
    }
  }
}

// Rows that compress to almost nothing: the engine takes in all of a chunk and
// still holds output for rows past the room it was given, which must come out
// before the next chunk is looked for. Sizes whose rows (each behind its filter
// byte) end just below, on and past multiples of 256 KiB, in one chunk and in many.
TEST(PngStreamReader, RowsThatCompressToAlmostNothingComeOutWhole) {
  constexpr int kPiece = 256 << 10;
  struct Size {
    int width;
    int height;
  };
  std::vector<Size> sizes = {{512, 512}, {1024, 256}, {513, 512}, {512, 1024}};
  for (const int width : {255, 600, 1023})
    for (const int multiple : {1, 2})
      for (int more = 0; more <= 2; ++more) sizes.push_back({width, multiple * kPiece / (width + 1) + more});
  for (const Size& size : sizes) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    samples[samples.size() / 2] = 1;  // one pixel of another index, to see the rows in their place
    samples.back() = 2;
    const PngRecipe recipe{size.width, size.height, 3, 8, false, samples, SomePalette(3), {}};
    for (const std::size_t idat_piece : {std::size_t{0}, std::size_t{5}, std::size_t{64}}) {
      const ByteList file = BuildPng(recipe, {0, idat_piece, {}});
      const ByteList expected = fixtures::ReadInStrips(*OpenLibspngSource(file), 1000);
      for (const Reading& reading : EveryReading()) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", chunks of " +
                     std::to_string(idat_piece) + ", " + Named(reading));
        MemoryByteSource input({});
        const std::unique_ptr<PictureSource> streamed = Open(file, input, reading);
        ASSERT_TRUE(streamed);
        std::string refusal;
        ByteList rows;
        try {
          rows = fixtures::ReadInStrips(*streamed, 64);
        } catch (const FatalErrorReport& error) {
          refusal = error.what() + error.detail();
        }
        EXPECT_EQ(refusal, "");
        EXPECT_TRUE(rows == expected);
      }
    }
  }
}

TEST(PngStreamReader, LeavesOtherKindsAndFormsToLibspng) {
  const PngRecipe plain{2, 2, 3, 8, false, {0, 1, 1, 0}, SomePalette(2), {}};
  const auto with = [&plain](const std::function<void(PngRecipe&)>& change, const PngLayout& layout = {}) {
    PngRecipe recipe = plain;
    change(recipe);
    return BuildPng(recipe, layout);
  };
  const auto chunk_first = [&plain](const ByteList& chunk) { return BuildPng(plain, {0, 0, chunk}); };
  const std::pair<const char*, ByteList> cases[] = {
      {"interlaced", with([](PngRecipe& r) { r.interlaced = true; })},
      {"16-bit grey", with([](PngRecipe& r) { r.colour_type = 0, r.bit_depth = 16, r.plte.clear(); })},
      {"16-bit RGB", with([](PngRecipe& r) { r.colour_type = 2, r.bit_depth = 16, r.samples.resize(12), r.plte.clear(); })},
      {"grey with alpha", with([](PngRecipe& r) { r.colour_type = 4, r.samples.resize(8), r.plte.clear(); })},
      {"RGB with a suggested PLTE", with([](PngRecipe& r) { r.colour_type = 2, r.samples.resize(12); })},
      {"RGB with a tRNS colour past 8 bits",
       with([](PngRecipe& r) { r.colour_type = 2, r.samples.resize(12), r.plte.clear(), r.trns = {1, 0, 0, 0, 0, 0}; })},
      {"RGB with a short tRNS",
       with([](PngRecipe& r) { r.colour_type = 2, r.samples.resize(12), r.plte.clear(), r.trns = {0, 0, 0, 0}; })},
      {"RGBA with a tRNS",
       with([](PngRecipe& r) { r.colour_type = 6, r.samples.resize(16), r.plte.clear(), r.trns = {0, 0, 0, 0, 0, 0}; })},
      {"no PLTE", with([](PngRecipe& r) { r.plte.clear(); })},
      {"PLTE longer than the depth indexes", with([](PngRecipe& r) { r.bit_depth = 1, r.plte = SomePalette(3); })},
      {"tRNS longer than PLTE", with([](PngRecipe& r) { r.trns = {0, 0, 0}; })},
      {"a second PLTE", chunk_first(PngChunk("PLTE", SomePalette(2)))},
      {"a second tRNS", with([](PngRecipe& r) { r.trns = {0}; }, {0, 0, PngChunk("tRNS", {0})})},
      {"compressed text", chunk_first(PngChunk("zTXt", {'k', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}))},
      {"a suggested palette", chunk_first(PngChunk("sPLT", {'p', 0, 8, 1, 2, 3, 4, 0, 1}))},
      {"an unknown critical chunk", chunk_first(PngChunk("ABCD", {1}))},
      {"an ancillary chunk with a bad CRC", chunk_first([] {
         ByteList chunk = PngChunk("tEXt", {'k', 0});
         chunk.back() ^= 1;
         return chunk;
       }())},
      {"an IDAT whose data passes the end of the file", [&plain] {
         ByteList file = BuildPng(plain);
         file.resize(file.size() - 12 - 6);
         return file;
       }()},
      {"no PNG", ByteList(100, 'x')},
  };
  for (const auto& [what, file] : cases) {
    MemoryByteSource input(file);
    EXPECT_FALSE(OpenStreamedPng(input)) << what;
  }
  const ByteList plain_file = BuildPng(plain);
  MemoryByteSource input(plain_file);
  EXPECT_TRUE(OpenStreamedPng(input)) << "the plain file itself";
}

// Long chunks of data besides the pixels are checked a piece at a time, and
// the file still read as a stream; damage in a later piece of a long chunk leaves
// the file to libspng, as damage in a short one does.
TEST(PngStreamReader, ReadsPastLongChunksOfOtherData) {
  const PngRecipe plain{3, 2, 3, 8, false, {0, 1, 1, 0, 1, 0}, SomePalette(2), {}};
  ByteList text(std::size_t{20} << 20, 'a');
  text[1] = 0;  // the keyword "a"
  ByteList chunks = PngChunk("tEXt", text);
  fixtures::Append(chunks, PngChunk("prVt", ByteList(std::size_t{20} << 20, 7)));
  const ByteList file = BuildPng(plain, {0, 0, chunks});
  MemoryByteSource input(file);
  const std::unique_ptr<PictureSource> streamed = OpenStreamedPng(input);
  ASSERT_TRUE(streamed);
  EXPECT_TRUE(fixtures::ReadInStrips(*streamed, 1) == fixtures::ReadInStrips(*OpenLibspngSource(file), 2));

  ByteList damaged = file;
  damaged[damaged.size() / 2 + (std::size_t{9} << 20)] ^= 1;  // late in the second chunk
  MemoryByteSource damaged_input(damaged);
  EXPECT_FALSE(OpenStreamedPng(damaged_input));
}

// A picture of two IDAT chunks, the second holding the last 16 bytes of the stream.
struct TwoChunks {
  // The head is everything before the first IDAT; the stream is the complete zlib stream, Adler-32
  // included.
  ByteList head;
  ByteList stream;
  // PngChunk frames whatever is passed, so altered or empty parts still get a fitting length and
  // CRC. Damage to a CRC has to be done afterwards, on the finished file.
  ByteList Build(const ByteList& first, const ByteList& second, bool iend = true) const {
    ByteList file = head;
    for (const ByteList& part : {PngChunk("IDAT", first), PngChunk("IDAT", second)}) file.insert(file.end(), part.begin(), part.end());
    if (iend) {
      const ByteList end = PngChunk("IEND", {});
      file.insert(file.end(), end.begin(), end.end());
    }
    return file;
  }
  // First and Second together give back the whole stream, which must hold at least 16 bytes. The
  // second part is 12 bytes of deflate data and the 4 of the Adler-32.
  ByteList First() const { return ByteList(stream.begin(), stream.end() - 16); }
  ByteList Second() const { return ByteList(stream.end() - 16, stream.end()); }
};

TEST(PngStreamReader, RefusalsSayWhatWasFound) {
  const PngRecipe recipe{40, 30, 3, 8, false, RandomSamples(40 * 30, 8, 3), SomePalette(256), {}};
  const TwoChunks two{fixtures::PngHead(recipe), fixtures::PngImageData(recipe)};
  const std::string but = "Bad png file\nthe file is a PNG, but ";

  ByteList first_crc = two.Build(two.First(), two.Second());
  first_crc[two.head.size() + 8 + two.First().size()] ^= 1;  // the first IDAT's CRC (IHDR, PLTE, then chunk 3)
  ByteList cut_second = two.Build(two.First(), two.Second());
  cut_second.resize(cut_second.size() - 12 - 4 - 5);  // inside the second IDAT's data
  ByteList bad_checksum = two.stream;
  bad_checksum.back() ^= 1;
  ByteList bad_block = two.stream;
  bad_block[2] |= 0x06;  // the first block of the reserved type 3
  ByteList short_stream = fixtures::ZlibStream(ByteList(40 * 29 + 10, 0));
  ByteList bad_filter_rows(41 * 30, 0);
  bad_filter_rows[41 * 3] = 7;
  const ByteList one_chunk_head = fixtures::PngHead(recipe);
  const auto one_chunk = [&one_chunk_head](const ByteList& stream) {
    ByteList file = one_chunk_head;
    for (const ByteList& part : {PngChunk("IDAT", stream), PngChunk("IEND", {})}) file.insert(file.end(), part.begin(), part.end());
    return file;
  };

  const std::pair<ByteList, std::string> cases[] = {
      {first_crc, but + "the CRC of chunk 3 (IDAT) is wrong\n"},
      {cut_second, but + "it is cut short in chunk 4 (IDAT)\n"},
      {two.Build(two.First(), {}, false), but + "its image data ends before the last row (the file is cut short in chunk 5)\n"},
      {[&] {
         ByteList file = two.head;
         for (const ByteList& part : {PngChunk("IDAT", two.First()), PngChunk("IEND", {})}) file.insert(file.end(), part.begin(), part.end());
         return file;
       }(),
       but + "its image data ends before the last row, at chunk 4 (IEND)\n"},
      {one_chunk(bad_checksum), but + "the Adler-32 of its image data is wrong (chunk 3 (IDAT))\n"},
      {one_chunk(bad_block), but + "inflating its image data failed: invalid block type\n"},
      {one_chunk(short_stream), but + "its image data ends before the last row\n"},
      {one_chunk(fixtures::ZlibStream(bad_filter_rows)), but + "row 3 has the unknown filter type 7\n"},
  };
  for (const auto& [file, refusal] : cases) {
    // libspng refuses each too.
    EXPECT_THROW(fixtures::ReadInStrips(*OpenLibspngSource(file), 4), FatalErrorReport) << refusal;
    for (const Reading& reading : EveryReading()) {
      MemoryByteSource input({});
      const std::unique_ptr<PictureSource> source = Open(file, input, reading);
      ASSERT_TRUE(source) << refusal;
      EXPECT_EQ(Outcome(*source, 4), refusal) << Named(reading);
    }
  }
}

TEST(PngStreamReader, WhatLibspngLetsBeIsLetBe) {
  const PngRecipe recipe{40, 30, 3, 8, false, RandomSamples(40 * 30, 8, 4), SomePalette(256), {}};
  const TwoChunks two{fixtures::PngHead(recipe), fixtures::PngImageData(recipe)};
  const ByteList without_checksum(two.stream.begin(), two.stream.end() - 4);
  ByteList last_crc = two.Build(two.First(), two.Second());
  last_crc[last_crc.size() - 12 - 1] ^= 1;  // the last IDAT's CRC, never reached
  ByteList checksum_in_next = two.Build(without_checksum, {0, 0, 0, 0});  // a wrong Adler-32, in a chunk not read
  const std::pair<const char*, ByteList> cases[] = {
      {"no IEND", two.Build(two.First(), two.Second(), false)},
      {"the last IDAT's CRC", last_crc},
      {"no Adler-32", two.Build(ByteList(without_checksum.begin(), without_checksum.end() - 16),
                                ByteList(without_checksum.end() - 16, without_checksum.end()))},
      {"a wrong Adler-32 in a chunk after the last row", checksum_in_next},
      {"garbage after the image data", [&] {
         ByteList file = two.Build(two.First(), two.Second(), false);
         file.insert(file.end(), {'j', 'u', 'n', 'k'});
         return file;
       }()},
  };
  const ByteList expected = fixtures::ReadInStrips(*OpenLibspngSource(BuildPng(recipe)), 30);
  for (const auto& [what, file] : cases) {
    EXPECT_TRUE(fixtures::ReadInStrips(*OpenLibspngSource(file), 4) == expected) << what << ", libspng";
    for (const Reading& reading : EveryReading()) {
      MemoryByteSource input({});
      const std::unique_ptr<PictureSource> source = Open(file, input, reading);
      ASSERT_TRUE(source) << what;
      EXPECT_TRUE(fixtures::ReadInStrips(*source, 4) == expected) << what << ", " << Named(reading);
    }
  }
}

// The last row can come out of the inflater long before the stream's end in
// the same chunk: here empty stored blocks, more than one input piece of them,
// stand between the rows and the Adler-32, which must still be checked.
TEST(PngStreamReader, ChecksTheAdler32FarBeyondTheLastRow) {
  const PngRecipe recipe{40, 30, 3, 8, false, RandomSamples(40 * 30, 8, 5), SomePalette(256), {}};
  const ByteList stream = fixtures::PngImageData(recipe);
  // The rows as one stored block, then empty stored blocks, then the final
  // empty block and the rows' Adler-32 (taken from the deflated stream).
  ByteList raw(static_cast<std::size_t>(recipe.height) * (recipe.width + 1), 0);
  for (int y = 0; y < recipe.height; ++y)
    for (int x = 0; x < recipe.width; ++x)
      raw[static_cast<std::size_t>(y) * (recipe.width + 1) + 1 + x] =
          static_cast<std::uint8_t>(recipe.samples[static_cast<std::size_t>(y) * recipe.width + x]);
  ByteList padded = {0x78, 0x01};
  const auto stored = [&padded](const std::uint8_t* data, std::size_t size, bool final) {
    padded.push_back(final ? 1 : 0);
    padded.push_back(static_cast<std::uint8_t>(size));
    padded.push_back(static_cast<std::uint8_t>(size >> 8));
    padded.push_back(static_cast<std::uint8_t>(~size));
    padded.push_back(static_cast<std::uint8_t>(~size >> 8));
    padded.insert(padded.end(), data, data + size);
  };
  stored(raw.data(), raw.size(), false);
  constexpr int kEmptyBlocks = 80000;  // 400,000 bytes: more than one piece of input
  for (int i = 0; i < kEmptyBlocks; ++i) stored(nullptr, 0, false);
  stored(nullptr, 0, true);
  padded.insert(padded.end(), stream.end() - 4, stream.end());  // the rows' Adler-32
  ByteList wrong = padded;
  wrong.back() ^= 1;
  const ByteList head = fixtures::PngHead(recipe);
  const auto file_of = [&head](const ByteList& data) {
    ByteList file = head;
    for (const ByteList& part : {PngChunk("IDAT", data), PngChunk("IEND", {})}) file.insert(file.end(), part.begin(), part.end());
    return file;
  };
  const ByteList right_file = file_of(padded), wrong_file = file_of(wrong);
  const ByteList expected = fixtures::ReadInStrips(*OpenLibspngSource(BuildPng(recipe)), 30);
  for (const Reading& reading : EveryReading()) {
    MemoryByteSource input({});
    const std::unique_ptr<PictureSource> right = Open(right_file, input, reading);
    ASSERT_TRUE(right);
    EXPECT_TRUE(fixtures::ReadInStrips(*right, 4) == expected) << Named(reading);
    MemoryByteSource wrong_input({});
    const std::unique_ptr<PictureSource> damaged = Open(wrong_file, wrong_input, reading);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(Outcome(*damaged, 4),
              "Bad png file\nthe file is a PNG, but the Adler-32 of its image data is wrong (chunk 3 (IDAT))\n")
        << Named(reading);
  }
}



// The rows handed out before a refusal, strip by strip, and the refusal.
std::pair<ByteList, std::string> RowsUntilRefused(PictureSource& source, int strip) {
  const PictureInfo& info = source.Info();
  ByteList rows;
  ByteList piece;
  for (int done = 0; done < info.height; done += strip) {
    const int count = std::min(strip, info.height - done);
    piece.assign(static_cast<std::size_t>(count) * info.RowBytes(), 0);
    try {
      source.ReadRows(piece, count);
    } catch (const FatalErrorReport& error) {
      return {rows, error.what() + error.detail()};
    }
    rows.insert(rows.end(), piece.begin(), piece.end());
  }
  return {rows, "accepted"};
}

// Damage far into the image data, several batches of rows in: inflated
// ahead, the strips before it still come out, the same as inflated as asked,
// and the refusal comes with the strip it spoils, not sooner.
TEST(PngStreamReader, DamageLateInTheImageDataStopsAtTheSameStrip) {
  const int width = 1000;
  const int height = 1200;
  const PngRecipe recipe{width, height, 3, 8, false, RandomSamples(std::size_t{width} * height, 8, 9), SomePalette(256), {}};
  constexpr std::size_t kPiece = 20000;
  const ByteList whole = BuildPng(recipe, {0, kPiece, {}});
  const std::size_t head = fixtures::PngHead(recipe).size();
  const std::size_t chunks = fixtures::PngImageData(recipe).size() / kPiece;
  ASSERT_GT(chunks, 12u);
  const std::size_t late = chunks * 2 / 3;  // an IDAT well past the first batches of rows
  ByteList bad_crc = whole;
  bad_crc[head + late * (kPiece + 12) + 8 + kPiece] ^= 1;
  ByteList cut = whole;
  cut.resize(head + late * (kPiece + 12) + 8 + kPiece / 2);
  const ByteList expected = fixtures::ReadInStrips(*OpenLibspngSource(whole), height);
  const std::string chunk = "chunk " + std::to_string(3 + late) + " (IDAT)";
  const std::string but = "Bad png file\nthe file is a PNG, but ";
  const ByteList stream = fixtures::PngImageData(recipe);
  struct Case {
    ByteList file;
    std::size_t image_data_read;  // before the refusal: the damaged chunk's too, or none of a chunk cut short
    std::string refusal;
  };
  const Case cases[] = {
      {bad_crc, (late + 1) * kPiece, but + "the CRC of " + chunk + " is wrong\n"},
      {cut, late * kPiece, but + "it is cut short in " + chunk + "\n"},
  };
  constexpr int kStrip = 50;
  for (const Case& test : cases) {
    // Every whole strip that the image data before the damage holds comes out.
    ByteList inflated(expected.size() + height);
    const std::size_t held =
        zstream::NewInflater(zstream::Engine::kZlib)->Inflate(ByteView(stream).first(test.image_data_read), inflated).produced;
    const std::size_t strips_before = held / (width + 1) / kStrip;
    ASSERT_GT(strips_before, 8u);
    for (const Reading& reading : EveryReading()) {
      MemoryByteSource input({});
      const std::unique_ptr<PictureSource> source = Open(test.file, input, reading);
      ASSERT_TRUE(source);
      const auto [rows, outcome] = RowsUntilRefused(*source, kStrip);
      EXPECT_EQ(outcome, test.refusal) << Named(reading);
      EXPECT_EQ(rows.size(), strips_before * kStrip * width) << Named(reading);
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), expected.begin())) << Named(reading);
    }
  }
}

// A flat picture: its image data is a few hundred bytes for far more rows
// than one piece of inflated rows holds, so that an engine which takes the
// last bytes of a chunk ahead of what they hold (igzip) still has rows to
// give when the chunk is used up. Those rows are read, not refused for want
// of a further IDAT chunk; in one chunk and in chunks of a byte.
TEST(PngStreamReader, RowsStillHeldWhenTheImageDataIsUsedUpAreRead) {
  for (const auto& [width, height] : {std::pair{689, 380}, std::pair{4000, 300}}) {
    const PngRecipe recipe{width, height, 3, 8, false,
                           std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, 0), SomePalette(256),
                           ByteList{}};
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}}) {
      const ByteList file = BuildPng(recipe, {0, piece, {}});
      for (const Reading& reading : EveryReading()) {
        const std::string what = std::to_string(width) + " x " + std::to_string(height) + ", chunks of " +
                                 std::to_string(piece) + ", " + Named(reading);
        MemoryByteSource input({});
        const std::unique_ptr<PictureSource> streamed = Open(file, input, reading);
        ASSERT_TRUE(streamed) << what;
        EXPECT_EQ(Outcome(*streamed, 1000), "accepted") << what;
      }
    }
  }
}

}  // namespace
}  // namespace tilecast
