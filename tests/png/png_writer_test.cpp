// EncodePNG: what it writes reads back through libspng as the same indices,
// palette and transparency, and its chunks are laid out as PNG requires.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "common/image_buffer.h"
#include "common/output_sink.h"
#include "png/png.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

Palette RampPalette() {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return palette;
}

std::uint32_t U32BE(const Bytes& file, std::size_t at) {
  return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) |
         file[at + 3];
}

// The chunk types in order; each chunk's CRC is checked on the way, as strict readers do.
std::vector<std::string> ChunkTypes(const Bytes& file) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = U32BE(file, at);
    types.emplace_back(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    EXPECT_EQ(crc32(0, file.data() + at + 4, 4 + length), U32BE(file, at + 8 + length)) << types.back() << " CRC";
    at += 12 + length;
  }
  return types;
}

Bytes Encode(const Bytes& pixels, int width, int height, int stride, int transparent_index) {
  MemorySink sink;
  EncodePNG(sink, pixels, width, height, stride, RampPalette(), transparent_index);
  return sink.Contents();
}

TEST(PngWriter, ReadsBackAsTheSameIndicesPaletteAndTransparency) {
  std::mt19937 random(5);
  // A picture of noise large enough for its image data to take several IDAT chunks.
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {1500, 1000}};
  for (const auto& [width, height] : sizes) {
    for (const int transparent : {-1, 0, 7, 255, 300}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", transparent " +
                   std::to_string(transparent));
      Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (auto& p : pixels) p = static_cast<std::uint8_t>(random());
      const Bytes file = Encode(pixels, width, height, width, transparent);
      const std::unique_ptr<PictureSource> source = OpenPngSource(file);
      const PictureInfo& info = source->Info();
      ASSERT_EQ(info.kind, PictureInfo::Kind::kIndexed);
      EXPECT_EQ(info.width, width);
      EXPECT_EQ(info.height, height);
      EXPECT_TRUE(info.has_palette);
      EXPECT_EQ(info.palette, RampPalette());
      for (int entry = 0; entry < 256; ++entry)
        EXPECT_EQ(info.alpha[static_cast<std::size_t>(entry)], entry == transparent ? 0 : 255) << entry;
      Bytes decoded(pixels.size());
      source->ReadRows(decoded, height);
      EXPECT_TRUE(decoded == pixels);
    }
  }
}

TEST(PngWriter, ChunksAndHeaderFields) {
  const Bytes file = Encode(Bytes{1, 2, 3, 9, 4, 5, 6, 9}, 3, 2, 4, 4);
  const std::vector<std::string> with_trns = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
  EXPECT_EQ(ChunkTypes(file), with_trns);
  EXPECT_TRUE(HasPngSignature(file));
  EXPECT_EQ(U32BE(file, 16), 3u) << "width";
  EXPECT_EQ(U32BE(file, 20), 2u) << "height";
  EXPECT_EQ(file[24], 8) << "bit depth";
  EXPECT_EQ(file[25], 3) << "indexed";
  EXPECT_EQ(file[28], 0) << "not interlaced";
  // tRNS follows the 768-byte PLTE chunk: entries 0..4, the last one clear.
  const std::size_t trns = 8 + 25 + 12 + 768;
  EXPECT_EQ(U32BE(file, trns), 5u);
  EXPECT_EQ(Bytes(file.begin() + trns + 8, file.begin() + trns + 13), (Bytes{255, 255, 255, 255, 0}));

  // The stride is honoured: the column past the width is never written.
  const std::unique_ptr<PictureSource> source = OpenPngSource(file);
  Bytes rows(6);
  source->ReadRows(rows, 2);
  EXPECT_EQ(rows, (Bytes{1, 2, 3, 4, 5, 6}));

  const std::vector<std::string> without = {"IHDR", "PLTE", "IDAT", "IEND"};
  EXPECT_EQ(ChunkTypes(Encode(Bytes{1}, 1, 1, 1, -1)), without);
}

TEST(PngWriter, APictureUsedUpInPlaceGivesTheSameFile) {
  // Rows spread out in the picture's own buffer, with room to spare and without.
  std::mt19937 random(9);
  const int width = 301;
  const int height = 77;
  ImageBuffer roomy = NewUnfilledImageBuffer(width, height);
  for (auto& p : roomy.pixels) p = static_cast<std::uint8_t>(random());
  const Bytes pixels = roomy.pixels;
  ImageBuffer tight{width, height, Bytes(pixels)};
  tight.pixels.shrink_to_fit();
  const Bytes expected = Encode(pixels, width, height, width, 3);

  testing::ScratchFolder folder;
  WritePNG((folder / "roomy.png").string(), std::move(roomy), RampPalette(), 3);
  WritePNG((folder / "tight.png").string(), std::move(tight), RampPalette(), 3);
  const auto same = [&expected](const std::vector<std::uint8_t>& file) {
    return file.size() == expected.size() && std::equal(file.begin(), file.end(), expected.begin());
  };
  EXPECT_TRUE(same(folder.Read("roomy.png")));
  EXPECT_TRUE(same(folder.Read("tight.png")));
}

}  // namespace
}  // namespace tilecast
