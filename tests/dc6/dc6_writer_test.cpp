/*
 * Checks the bytes that the DC6 writers produce. Write runs WriteDC6 on a picture and returns
 * copies of the output and the console text, and U32 reads header fields back out of those bytes.
 * The tests compare whole one-pixel files, follow the offset table and the links from block to
 * block through larger pictures, and compare each stream there with what EncodeBlockDC6 gives for
 * the same tile. The last test holds WriteDC6 and Dc6TileWriter to the same size limit.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dc6/dc6.h"
#include "fixtures/fixture_bytes.h"
#include "support/console_capture.h"

namespace tilecast {
namespace {

using fixtures::ByteList;

struct Written {
  ByteList file;
  std::string console;
  int block_count;
};

// A given seed yields the same pixels on every run, since the output of std::mt19937 is fixed by
// the standard. Values stay within 0 to 7, so transparent colour 0 is common.
ImageBuffer Picture(int width, int height, std::uint32_t seed) {
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  std::mt19937 random(seed);
  for (auto& p : picture.pixels) p = static_cast<std::uint8_t>(random() % 8);  // small values: many transparent pixels
  return picture;
}

Written Write(const ImageBuffer& picture, bool transparency = false, int transcol = 0) {
  ConversionState state;
  testing::ConsoleCapture console;
  state.console = console.file();
  state.transparency = transparency;
  state.transcol = transcol;
  MemorySink sink(4096);  // small, so that patches also reach bytes already handed on
  const int block_count = WriteDC6(state, sink, picture);
  // Contents belongs to the sink, which ends with this function, so the bytes are copied into the
  // result.
  const Bytes& out = sink.Contents();
  return {ByteList(out.begin(), out.end()), console.Text(), block_count};
}

// Reads four bytes, lowest first, and does not check that they exist. The top byte is made
// unsigned before the shift, because as an int a value of 0x80 or more would run into the sign
// bit.
std::uint32_t U32(const ByteList& file, std::size_t offset) {
  return file[offset] | (file[offset + 1] << 8) | (file[offset + 2] << 16) |
         (static_cast<std::uint32_t>(file[offset + 3]) << 24);
}

TEST(WriteDC6, OnePixelFilesAreByteExact) {
  const ImageBuffer pixel{1, 1, Bytes{9}};
  const ByteList opaque = {0x06, 0,    0,    0,    0x01, 0,    0, 0, 0,    0,    0, 0, 0xEE, 0xEE, 0xEE,
                           0xEE, 0x01, 0,    0,    0,    0x01, 0, 0, 0,    0x1C, 0, 0, 0,  // block 0 at offset 28
                           0,    0,    0,    0,    0x01, 0,    0, 0, 0x01, 0,    0, 0, 0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0, 0, 0,    0x42, 0, 0, 0,  // next_block 66
                           0x03, 0,    0,    0,                                            // length 3
                           0x01, 0x09, 0x80, 0xEE, 0xEE, 0xEE};
  const Written plain = Write(pixel);
  EXPECT_EQ(plain.file, opaque);
  EXPECT_EQ(plain.console, "Image Size: 1 x 1 Subdivides: 1\n");

  // The first 28 + 24 = 52 bytes do not depend on the stream. The only pixel is transparent, so
  // its row is just the end code 80, and next_block becomes 28 + 32 + 1 + 3 = 64.
  ByteList transparent(opaque.begin(), opaque.begin() + 52);
  // next_block 64, length 1, the stream 80 and the trailer.
  for (std::uint8_t b : {0x40, 0, 0, 0, 0x01, 0, 0, 0, 0x80, 0xEE, 0xEE, 0xEE}) transparent.push_back(b);
  EXPECT_EQ(Write(pixel, true, 9).file, transparent);
}

// A tile's top left corner within the picture, and its size there.
struct Tile {
  int x, y, width, height;
};

// Every block's header, link, length and trailer, and the tiling itself.
TEST(WriteDC6, CutsTilesRowByRowAndLinksTheBlocks) {
  // Tiles are at most 256 on a side, and the last column and row take what is left: 600 gives 256,
  // 256 and 88, while 257 leaves a tile one pixel wide.
  const std::pair<std::pair<int, int>, std::vector<Tile>> layouts[] = {
      {{256, 256}, {{0, 0, 256, 256}}},
      {{257, 256}, {{0, 0, 256, 256}, {256, 0, 1, 256}}},
      {{300, 200}, {{0, 0, 256, 200}, {256, 0, 44, 200}}},
      {{513, 1}, {{0, 0, 256, 1}, {256, 0, 256, 1}, {512, 0, 1, 1}}},
      {{600, 600},
       {{0, 0, 256, 256},
        {256, 0, 256, 256},
        {512, 0, 88, 256},
        {0, 256, 256, 256},
        {256, 256, 256, 256},
        {512, 256, 88, 256},
        {0, 512, 256, 88},
        {256, 512, 256, 88},
        {512, 512, 88, 88}}},
  };
  for (const auto& [size, tiles] : layouts) {
    const auto [width, height] = size;
    const ImageBuffer picture = Picture(width, height, static_cast<std::uint32_t>(width * 7 + height));
    for (bool transparency : {false, true}) {
      const Written written = Write(picture, transparency, 0);
      const ByteList& file = written.file;
      const std::size_t count = tiles.size();
      // Fatal on a mismatch, because the loop below uses the expected count to index the file's
      // offset table.
      ASSERT_EQ(U32(file, 20), count);
      EXPECT_EQ(written.console, "Image Size: " + std::to_string(width) + " x " + std::to_string(height) +
                                     " Subdivides: " + std::to_string(count) + "\n");
      // The first block follows the table directly: with nine tiles it starts at 24 + 4 * 9 = 60.
      std::uint32_t expected_start = 24 + 4 * static_cast<std::uint32_t>(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t start = U32(file, 24 + 4 * i);
        ASSERT_EQ(start, expected_start) << width << "x" << height << " block " << i;
        EXPECT_EQ(U32(file, start + 4), static_cast<std::uint32_t>(tiles[i].width));
        EXPECT_EQ(U32(file, start + 8), static_cast<std::uint32_t>(tiles[i].height));
        for (std::size_t zero : {0u, 12u, 16u, 20u}) EXPECT_EQ(U32(file, start + zero), 0u);
        const std::uint32_t length = U32(file, start + 28);
        const std::uint32_t next = U32(file, start + 24);
        // A block takes 32 header bytes, its stream and 3 trailer bytes, so the link names the
        // byte right after the trailer, in the last block too.
        EXPECT_EQ(next, start + 35 + length);
        for (std::uint32_t t = 0; t < 3; ++t) EXPECT_EQ(file[start + 32 + length + t], 0xEE);

        // The stream is the tile's own encoding.
        ConversionState state;
        // transcol keeps its default here, which has to agree with the 0 given to Write above for
        // the streams to match.
        state.transparency = transparency;
        MemorySink alone;
        // Index of the tile's first pixel in the whole picture: the tile at (256, 256) in a
        // 600-wide picture starts at 256 * 600 + 256 = 153856. The picture's width is passed last
        // as the step from one tile row to the next.
        const std::size_t top_left = static_cast<std::size_t>(tiles[i].y * width + tiles[i].x);
        EncodeBlockDC6(state, ByteView(picture.pixels).subspan(top_left), alone, tiles[i].width, tiles[i].height,
                       width);
        const Bytes& stream = alone.Contents();
        EXPECT_TRUE(
            std::equal(stream.begin(), stream.end(), file.begin() + start + 32, file.begin() + start + 32 + length) &&
            stream.size() == length)
            << width << "x" << height << " block " << i;
        expected_start = next;
      }
      // The last link must equal the file size, so nothing may follow the final trailer.
      EXPECT_EQ(expected_start, file.size());
    }
  }
}

// With no columns there are no tiles, so the offset table has no entries and the file ends after
// its 24 fixed bytes, even though the height is 5.
TEST(WriteDC6, EmptyPictureGivesTheHeaderAlone) {
  const Written written = Write(ImageBuffer{0, 5, {}});
  EXPECT_EQ(written.file.size(), 24u);
  EXPECT_EQ(U32(written.file, 20), 0u);
  EXPECT_EQ(written.console, "Image Size: 0 x 5 Subdivides: 0\n");
}

// Either writer stops, rather than wrap, at a block that would end past the
// 32-bit offsets: here the file begins far into the output, so that a small
// picture reaches the limit.
TEST(Dc6Writers, StopAtABlockEndingPastThe32BitOffsets) {
  const ImageBuffer picture = Picture(300, 20, 9);
  // Both writers are measured against this size, so the strip writer has to reach the limit at the
  // same byte as WriteDC6.
  const std::uint64_t size = Write(picture).file.size();
  const auto write_whole = [&](OutputSink& sink) {
    ConversionState state;
    testing::ConsoleCapture console;
    state.console = console.file();
    WriteDC6(state, sink, picture);
  };
  const auto write_strips = [&](OutputSink& sink) {
    ConversionState state;
    Dc6TileWriter writer(state, sink, picture.width, picture.height);
    // The whole picture goes in as a single strip, and Finish comes after the last strip.
    writer.TakeStrip(picture.pixels, picture.height);
    writer.Finish();
  };
  // The first entry spells out its type because bare braces give the loop nothing to deduce from;
  // std::function lets the two different lambdas share it.
  for (const auto& [name, write] : {std::pair<const char*, std::function<void(OutputSink&)>>{"WriteDC6", write_whole},
                                    {"Dc6TileWriter", write_strips}}) {
    CountingSink fits;
    // Starting size bytes below the limit makes the file end exactly on it; the second sink starts
    // one byte later and must make the writer throw.
    fits.Seek(kMaxDc6Bytes - size);
    EXPECT_NO_THROW(write(fits)) << name << ": the last byte at the limit";
    CountingSink past;
    past.Seek(kMaxDc6Bytes - size + 1);
    EXPECT_THROW(write(past), std::logic_error) << name << ": one byte past the limit";
  }
}

}  // namespace
}  // namespace tilecast
