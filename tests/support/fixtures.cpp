/*
 * Produces the expected bytes and pictures for tests by calling the library's own encoders and
 * decoder on in-memory data. Each helper sets up a fresh conversion state where one is needed, so
 * calls share nothing.
 */
#include "support/fixtures.h"

#include <cstdio>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "platform/platform.h"

namespace tilecast::testing {

std::vector<std::uint8_t> ExpectedPcx(const ImageBuffer& picture, const Palette& palette) {
  MemorySink sink;
  EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, palette);
  // A reference into the local sink, so the bytes are copied out before it goes away.
  const Bytes& out = sink.Contents();
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::vector<std::uint8_t> ExpectedPcxWithDefaultPalette(const ImageBuffer& picture) {
  ConversionState state;
  state.palette = DefaultPalette();
  return ExpectedPcx(picture, state.palette);
}

std::vector<std::uint8_t> ExpectedDc6(const ImageBuffer& picture, bool transparency, int transcol) {
  ConversionState state;
  // Whatever the encoder prints is discarded; the stream belongs to this call and is closed once
  // encoding is done.
  state.console = platform::OpenNullStream();
  state.transparency = transparency;
  state.transcol = transcol;
  MemorySink sink;
  WriteDC6(state, sink, picture);
  std::fclose(state.console);
  const Bytes& out = sink.Contents();
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

ImageBuffer DecodedPcx(const std::vector<std::uint8_t>& file) {
  ConversionState state;
  return DecodePCX(state, file);
}

}  // namespace tilecast::testing
