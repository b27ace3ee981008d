#include "support/fixtures.h"

#include <cstdio>
#include <random>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"

namespace tilecast::testing {

ImageBuffer PatternPicture(int width, int height, std::uint32_t seed) {
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t value;
      if ((x / 16 + y / 16) % 3 == 0) {
        value = 0;  // flat background
      } else if ((x / 16 + y / 16) % 3 == 1) {
        value = static_cast<std::uint8_t>(x + 2 * y);  // gradient
      } else {
        value = static_cast<std::uint8_t>(random());  // noise
      }
      picture.Row(y)[x] = value;
    }
  }
  return picture;
}

std::vector<std::uint8_t> ExpectedPcx(const ImageBuffer& picture, const Palette& palette) {
  MemorySink sink;
  EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, palette);
  const Bytes& out = sink.Contents();
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::vector<std::uint8_t> ExpectedPcxWithDefaultPalette(const ImageBuffer& picture) {
  ConversionState state;
  state.palette = DefaultPalette();
  SwapPalette(state);
  return ExpectedPcx(picture, state.palette);
}

std::vector<std::uint8_t> ExpectedDc6(const ImageBuffer& picture, bool transparency, int transcol) {
  ConversionState state;
  state.console = std::fopen("/dev/null", "w");
  state.transparency = transparency;
  state.transcol = transcol;
  state.image_width = picture.width;
  state.image_height = picture.height;
  MemorySink sink;
  WriteDC6(state, sink, picture);
  std::fclose(state.console);
  const Bytes& out = sink.Contents();
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace tilecast::testing
