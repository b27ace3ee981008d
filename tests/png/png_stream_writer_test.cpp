// PngStreamWriter: rows given in any strips, by either engine, read back
// through libspng as the same indices; each row takes the filter that suits it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <iterator>
#include <random>

#include "common/output_sink.h"
#include "fixtures/pictures.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_writer.h"

namespace tilecast {
namespace {

// Pictures are written to memory through PngStreamWriter and checked in two ways: decoded again
// with OpenPngSource, and taken apart chunk by chunk so that zlib can inflate the rows and show
// their filter bytes. Write passes the rows from top to bottom in strips and then calls Finish,
// which throws while rows are missing. The palette makes entry n the grey n, so a misplaced entry
// would show.
Palette GreyRamp() {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i / 3);
  return palette;
}

Bytes Write(const ImageBuffer& picture, int strip, zstream::Engine engine, int transparent_index = -1,
            unsigned threads = WorkThreads()) {
  MemorySink sink;
  PngStreamWriter writer(sink, picture.width, picture.height, GreyRamp(), transparent_index, engine, threads);
  for (int y = 0; y < picture.height; y += strip) {
    const int rows = std::min(strip, picture.height - y);
    writer.TakeRows(ByteView(picture.Row(y), static_cast<std::size_t>(rows) * picture.width), rows, picture.width);
  }
  writer.Finish();
  return sink.Contents();
}

// Each byte is widened before its shift; as a plain int, a byte of 0x80 or more would not fit when
// shifted by 24. The caller makes sure that four bytes are there.
std::uint32_t U32BE(const Bytes& file, std::size_t at) {
  return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) |
         file[at + 3];
}

// The zlib stream of the IDAT chunks, joined.
Bytes ImageData(const Bytes& file) {
  Bytes stream;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = U32BE(file, at);
    if (std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4) == "IDAT")
      stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  return stream;
}

// The filter byte of every row, from the inflated IDAT data.
Bytes FilterBytes(const Bytes& file, int width, int height) {
  const Bytes stream = ImageData(file);
  const std::size_t line = static_cast<std::size_t>(width) + 1;
  Bytes rows(line * static_cast<std::size_t>(height));
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  Bytes filters;
  for (std::size_t at = 0; at < rows.size(); at += line) filters.push_back(rows[at]);
  return filters;
}

TEST(PngStreamWriter, EveryEngineAndStripGivesTheSamePicture) {
  const ImageBuffer pictures[] = {fixtures::NaturalPicture(517, 389), fixtures::SpritePicture(256, 300),
                                  fixtures::PatternPicture(1, 7, 3)};
  for (const ImageBuffer& picture : pictures) {
    for (const zstream::Engine engine : zstream::AvailableEngines()) {
      for (const int strip : {1, 7, 100000}) {
        SCOPED_TRACE(std::to_string(picture.width) + " wide, " + zstream::EngineName(engine) + ", strips of " +
                     std::to_string(strip));
        const Bytes file = Write(picture, strip, engine, 5);
        const std::unique_ptr<PictureSource> source = OpenPngSource(file);
        ASSERT_EQ(source->Info().width, picture.width);
        ASSERT_EQ(source->Info().height, picture.height);
        EXPECT_EQ(source->Info().palette, GreyRamp());
        EXPECT_EQ(source->Info().alpha[5], 0);
        Bytes decoded(picture.pixels.size());
        source->ReadRows(decoded, picture.height);
        EXPECT_TRUE(decoded == picture.pixels);
      }
    }
  }
}

// Bytes at random: blocks that compress to several times the engines' output pieces.
ImageBuffer Noise(int width, int height) {
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  std::mt19937 random(12);
  for (std::uint8_t& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(random());
  return picture;
}

// Large pictures are deflated in blocks of rows side by side: the file is the
// same byte for byte on 1, 2 or 8 threads, and reads back (libspng, and zlib
// with its Adler-32 check) as the picture, where a block ends just before the
// last row, with it, and where one row fills a block.
TEST(PngStreamWriter, BlocksGiveTheSameFileWhateverTheThreads) {
  const int wide = static_cast<int>(PngStreamWriter::kBlockBytes) - 1;  // a row and its filter byte fill a block
  const int rows = PngStreamWriter::RowsPerBlock(1000);
  ASSERT_EQ(PngStreamWriter::RowsPerBlock(wide), 1);
  const ImageBuffer pictures[] = {fixtures::NaturalPicture(1000, rows), fixtures::NaturalPicture(1000, rows + 1),
                                  fixtures::NaturalPicture(1000, 3 * rows - 1), fixtures::NaturalPicture(wide, 3),
                                  fixtures::PatternPicture(1000, 2 * rows + 7, 9), Noise(1000, 4 * rows)};
  for (const ImageBuffer& picture : pictures) {
    for (const zstream::Engine engine : zstream::AvailableEngines()) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", " +
                   zstream::EngineName(engine));
      const Bytes one = Write(picture, 100, engine, -1, 1);
      EXPECT_TRUE(Write(picture, 100, engine, -1, 2) == one) << "on two threads";
      EXPECT_TRUE(Write(picture, 7, engine, -1, 8) == one) << "on eight threads";
      const std::unique_ptr<PictureSource> source = OpenPngSource(one);
      Bytes decoded(picture.pixels.size());
      source->ReadRows(decoded, picture.height);
      EXPECT_TRUE(decoded == picture.pixels);
      EXPECT_EQ(FilterBytes(one, picture.width, picture.height).size(), static_cast<std::size_t>(picture.height));
    }
  }
}

TEST(PngStreamWriter, EachRowTakesUpOnlyWhereItHasFewerChanges) {
  // Rows 0-3: a ramp across, the same in every row (Up leaves all zeros below the first).
  // Rows 4-5: noise under noise, where Up only makes new noise.
  // Row 6: flat, under noise: None keeps it one run.
  const int width = 64;
  ImageBuffer picture{width, 7, Bytes(static_cast<std::size_t>(width) * 7)};
  std::mt19937 random(1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < width; ++x)
      picture.Row(y)[x] = static_cast<std::uint8_t>(y < 4 ? x : y < 6 ? random() : 9);
  const Bytes expected = {png::kFilterNone, png::kFilterUp,   png::kFilterUp,  png::kFilterUp,
                          png::kFilterNone, png::kFilterNone, png::kFilterNone};
  for (const zstream::Engine engine : zstream::AvailableEngines()) {
    SCOPED_TRACE(zstream::EngineName(engine));
    EXPECT_EQ(FilterBytes(Write(picture, 2, engine), width, 7), expected);
  }
}

TEST(PngStreamWriter, LongRowsCountEveryChangeToTheirEnd) {
  // Changes are counted in stretches: more than 255 in one stretch must not
  // wrap around, and those past the last whole stretch must count too.
  const int width = 1000;
  const auto alternate = [](int x) { return static_cast<std::uint8_t>(x & 1); };
  const std::function<std::uint8_t(int)> rows[] = {
      // 0: alternating at both ends, zeros between.
      [&](int x) { return x < 257 || x >= 900 ? alternate(x) : std::uint8_t{0}; },
      // 1: 256 changes at the start that Up removes; Up's ~100 new ones at the end are fewer.
      [&](int x) { return x < 257 ? alternate(x) : std::uint8_t{5}; },
      // 2: the same again: Up leaves nothing.
      [&](int x) { return x < 257 ? alternate(x) : std::uint8_t{5}; },
      // 3: changes at the end only.
      [&](int x) { return x >= 900 ? alternate(x) : std::uint8_t{5}; },
      // 4: the same again: Up removes the changes that lie past the last whole stretch.
      [&](int x) { return x >= 900 ? alternate(x) : std::uint8_t{5}; },
  };
  const int height = static_cast<int>(std::size(rows));
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = rows[y](x);
  const Bytes expected = {png::kFilterNone, png::kFilterUp, png::kFilterUp, png::kFilterNone, png::kFilterUp};
  for (const zstream::Engine engine : zstream::AvailableEngines()) {
    SCOPED_TRACE(zstream::EngineName(engine));
    EXPECT_EQ(FilterBytes(Write(picture, 2, engine), width, height), expected);
  }
}

TEST(PngStreamWriter, RefusesRowsBeyondThePictureAndAnEndWithRowsMissing) {
  MemorySink sink;
  const Bytes row(10, 1);
  PngStreamWriter writer(sink, 10, 2, GreyRamp(), -1);
  EXPECT_THROW(writer.TakeRows(row, 2, 10), std::invalid_argument) << "two rows from the pixels of one";
  EXPECT_THROW(writer.TakeRows(row, 1, 9), std::invalid_argument) << "a stride below the width";
  // The two refused calls must not have counted as rows, or this one would not fit.
  writer.TakeRows(row, 1, 10);
  // A refused Finish leaves the writer usable: the second row is still taken and the later Finish
  // succeeds.
  EXPECT_THROW(writer.Finish(), std::logic_error);
  writer.TakeRows(row, 1, 10);
  EXPECT_THROW(writer.TakeRows(row, 1, 10), std::invalid_argument) << "a third row of two";
  writer.Finish();
  EXPECT_THROW(PngStreamWriter(sink, 0, 1, GreyRamp(), -1), std::invalid_argument);
}

}  // namespace
}  // namespace tilecast
