// Animated GIF pictures: 8-bit frames of one size with one colour table,
// written through giflib.
#pragma once

#include <cstdint>
#include <span>

#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast {

// The largest width or height a GIF picture can describe (16-bit fields).
inline constexpr int kMaxGifSide = 65535;

// The longest delay a GIF frame can hold, in milliseconds (65535 hundredths).
inline constexpr std::int64_t kMaxGifDelayMs = 655350;

struct GifAnimation {
  int width = 0;  // every frame's size: 1 to kMaxGifSide each way
  int height = 0;
  Palette colours{};            // red-green-blue, all 256 entries
  int transparent_index = -1;   // 0..255, or -1 for none
  std::int64_t delay_ms = 100;  // between frames; kept to hundredths of a second
};

// One frame where it lies in a larger picture: `pixels` from its top-left
// index to the end of that picture, rows `stride` apart.
struct GifFrameView {
  ByteView pixels;
  std::size_t stride = 0;
};

// The delay as a GIF stores it, in hundredths of a second, rounded to the nearest.
int GifDelayHundredths(std::int64_t delay_ms);

// Puts a looping animation of `frames` (each exactly width x height indices)
// on `stream`. Every frame covers the whole picture and is cleared before
// the next, so its transparent pixels never show the frame before. Throws
// std::invalid_argument for a size, delay or frame that breaks these rules;
// an exception from the stream comes through as it was thrown.
void EncodeGif(const GifAnimation& animation, std::span<const ImageBuffer> frames, OutputSink& stream);
// The same from frames that lie in a larger picture, which is not copied; a
// view that does not hold the picture's size of rows is refused.
void EncodeGif(const GifAnimation& animation, std::span<const GifFrameView> frames, OutputSink& stream);

}  // namespace tilecast
