/*
 * Builds 8-bit pictures from fixed seeds or plain patterns and packs a picture into a complete
 * run-length PCX file in memory. Each picture starts as zeros from Blank and is then written over,
 * pixel by pixel or with filled circles clipped to its edges. The random generator is local to
 * each call, so one picture never affects the next. Width and height must be above zero where
 * circles are drawn, because their centres are taken modulo both.
 */
#include "bench_pictures.h"

#include <cmath>
#include <cstring>

namespace tilecast::bench {
namespace {

// A small fast generator, so that pictures are the same on every machine.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

ImageBuffer Blank(int width, int height, std::uint8_t value) {
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  std::memset(picture.pixels.data(), value, picture.pixels.size());
  return picture;
}

void FillCircle(ImageBuffer& picture, int cx, int cy, int radius, std::uint8_t value) {
  // The row limits keep dy within the radius, so the square root never gets a negative number.
  // With radius 20 and dy 12, half is 16 and the row gets 32 pixels, from cx - 16 to cx + 15.
  for (int y = std::max(0, cy - radius); y < std::min(picture.height, cy + radius); ++y) {
    const int dy = y - cy;
    const int half = static_cast<int>(std::sqrt(static_cast<double>(radius * radius - dy * dy)));
    const int x0 = std::max(0, cx - half);
    const int x1 = std::min(picture.width, cx + half);
    if (x1 > x0) std::memset(picture.Row(y) + x0, value, static_cast<std::size_t>(x1 - x0));
  }
}

}  // namespace

ImageBuffer NaturalPicture(int width, int height) {
  ImageBuffer picture = Blank(width, height, 0);
  SplitMix random{42};
  // Bands of 64 rows: the left 40 % stays background, then gradient, noise and
  // shaded stretches follow each other along the row.
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.Row(y);
    const int band = (y / 64) % 4;
    for (int x = width * 2 / 5; x < width; ++x) {
      // Stretches are 97 pixels wide and shift by one region per band. At width 4000 the first is
      // x = 1600: 1600 / 97 is 16, so band 0 gives region 1, noise.
      const int region = ((x / 97) + band) % 5;
      if (region == 0) {
        row[x] = static_cast<std::uint8_t>((x / 5 + y / 7) & 0xFF);  // gradient: runs of a few pixels
      } else if (region != 2) {
        row[x] = static_cast<std::uint8_t>(random.Next());  // noise
      } else {
        row[x] = static_cast<std::uint8_t>(40 + ((x / 23) * 13 + (y / 19) * 7) % 180);  // shading
      }
    }
  }
  for (int i = 0; i < 12; ++i) {
    const int cx = static_cast<int>(random.Next() % static_cast<std::uint64_t>(width));
    const int cy = static_cast<int>(random.Next() % static_cast<std::uint64_t>(height));
    FillCircle(picture, cx, cy, 20 + static_cast<int>(random.Next() % 200),
               static_cast<std::uint8_t>(1 + random.Next() % 255));
  }
  return picture;
}

ImageBuffer SpritePicture(int width, int height) {
  ImageBuffer picture = Blank(width, height, 0);
  SplitMix random{7};
  // One circle per 40000 pixels plus one, so even a tiny picture gets a shape: 300 x 200 gives 2,
  // 4000 x 4000 gives 401.
  for (int i = 0; i < width * height / 40000 + 1; ++i) {
    const int cx = static_cast<int>(random.Next() % static_cast<std::uint64_t>(width));
    const int cy = static_cast<int>(random.Next() % static_cast<std::uint64_t>(height));
    FillCircle(picture, cx, cy, 10 + static_cast<int>(random.Next() % 40),
               static_cast<std::uint8_t>(1 + random.Next() % 255));
  }
  return picture;
}

ImageBuffer EscapedPicture(int width, int height) {
  ImageBuffer picture = Blank(width, height, 0);
  SplitMix random{3};
  for (auto& p : picture.pixels) p = static_cast<std::uint8_t>(192 + random.Next() % 64);
  return picture;
}

ImageBuffer AlternatingPicture(int width, int height) {
  ImageBuffer picture = Blank(width, height, 0);
  // Odd rows start one pixel later, which makes a checkerboard. Visible values run from 1 to 128,
  // so none is mistaken for the transparent 0.
  for (int y = 0; y < height; ++y)
    for (int x = (y & 1); x < width; x += 2) picture.Row(y)[x] = static_cast<std::uint8_t>(1 + (x & 0x7F));
  return picture;
}

Bytes EncodeRunLengthPcx(const ImageBuffer& picture) {
  Bytes file(128, 0);
  file[0] = 10;
  file[1] = 5;
  file[2] = 1;
  file[3] = 8;
  auto put16 = [&file](std::size_t at, int value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  // PCX stores the last column and row, not the size, low byte first: width 4000 is written as
  // 3999, bytes 0x9F 0x0F.
  put16(8, picture.width - 1);
  put16(10, picture.height - 1);
  put16(12, 72);
  put16(14, 72);
  file[65] = 1;
  put16(66, picture.width);
  put16(68, 1);
  file.reserve(128 + picture.pixels.size() + 769);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < picture.width;) {
      int run = 1;
      while (x + run < picture.width && run < 63 && row[x + run] == row[x]) ++run;
      // A count byte has its top two bits set and six bits of length, hence the limit of 63. A
      // lone pixel of 0xC0 or above needs a count of 1, or a reader would take it for a count. A
      // hundred pixels of value 5 become FF 05 E5 05.
      if (run > 1 || row[x] >= 0xC0) file.push_back(static_cast<std::uint8_t>(0xC0 | run));
      file.push_back(row[x]);
      x += run;
    }
  }
  // The byte 12 announces the 256-colour palette that ends the file, here a grey ramp of 768
  // bytes.
  file.push_back(12);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<std::uint8_t>(i));
  return file;
}

}  // namespace tilecast::bench
