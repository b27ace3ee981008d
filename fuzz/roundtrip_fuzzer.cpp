// A picture and settings made from the fuzz bytes must survive both codecs:
// EncodeBlockDC6 then DecodeBlockDC6 gives the same pixels (transparent ones
// as the fill colour), EncodePCX then DecodePCX gives them exactly, and an
// Aseprite file written and read back gives every pixel not of its
// transparent index.
// A difference aborts: this target finds wrong results, not only crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aseprite/aseprite.h"
#include "common/image_buffer.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fuzz_support.h"
#include "pcx/pcx.h"

using namespace tilecast;

namespace {

struct Settings {
  int width;
  int height;
  bool transparency;
  int transcol;
};

// Five bytes of settings, then the pixels, repeated to fill the picture.
Settings ReadSettings(const std::uint8_t* data) {
  Settings s;
  s.width = 1 + ((data[0] | (data[1] << 8)) % 600);
  s.height = 1 + (data[2] % 64);
  s.transparency = (data[3] & 1) != 0;
  // Mostly a colour of the picture, sometimes one outside 0..255.
  s.transcol = (data[3] & 2) != 0 ? 256 + data[4] : data[4];
  if ((data[3] & 6) == 6) s.transcol = -1 - data[4];
  return s;
}

ImageBuffer MakePicture(const Settings& s, const std::uint8_t* pixels, std::size_t count) {
  ImageBuffer picture{s.width, s.height, Bytes(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height))};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = count == 0 ? 0 : pixels[i % count];
  return picture;
}

void CheckDc6RoundTrip(const Settings& s, const ImageBuffer& picture) {
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  state.transparency = s.transparency;
  state.transcol = s.transcol;
  const std::array<int, 4> termination = {0xEE, 0xEE, 0xEE, 0xEE};
  MemorySink sink;
  EncodeBlockDC6(state, picture.pixels, sink, s.width, s.height, s.width);
  Bytes stream = sink.Contents();
  const int length = static_cast<int>(stream.size());
  stream.insert(stream.end(), {0xEE, 0xEE, 0xEE});

  ImageBuffer decoded = NewImageBuffer(state, s.width, s.height);
  DecodeBlockDC6(termination, state.console, stream, length, s.width, s.height, decoded, 0, 0);
  const auto fill = static_cast<std::uint8_t>(s.transcol & 0xFF);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint8_t original = picture.pixels[i];
    const bool transparent = s.transparency && original == s.transcol;
    if (decoded.pixels[i] != (transparent ? fill : original)) std::abort();
  }
}

void CheckPcxRoundTrip(const ImageBuffer& picture) {
  MemorySink sink;
  EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, Palette{});
  ConversionState state;
  const ImageBuffer decoded = DecodePCX(state, sink.Contents());
  if (decoded.width != picture.width || decoded.height != picture.height || decoded.pixels != picture.pixels)
    std::abort();
}

// The picture as the one frame of an Aseprite file tilecast writes, read
// back: every pixel but those of the transparent index comes back as it was.
void CheckAsepriteRoundTrip(const Settings& s, const ImageBuffer& picture) {
  aseprite::WrittenSprite sprite;
  sprite.width = s.width;
  sprite.height = s.height;
  sprite.transparent_index = s.transcol & 0xFF;
  sprite.frames.push_back({0, 0, s.width, s.height, picture.pixels});
  const Bytes file = aseprite::WriteSprite(sprite);
  const aseprite::Sprite read = aseprite::ReadSprite(file, "fuzz");
  aseprite::Canvas canvas;
  aseprite::Composite(read, file, 0, "fuzz", {}, canvas);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const bool transparent = picture.pixels[i] == sprite.transparent_index;
    if ((canvas.covered[i] != 0) == transparent || (!transparent && canvas.pixels[i] != picture.pixels[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const Settings settings = ReadSettings(data);
  const ImageBuffer picture = MakePicture(settings, data + 5, size - 5);
  CheckDc6RoundTrip(settings, picture);
  CheckPcxRoundTrip(picture);
  CheckAsepriteRoundTrip(settings, picture);
  return 0;
}
