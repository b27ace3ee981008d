// The GIF writer as a property: an animation made from the fuzz bytes (any
// size up to a cap, any number of frames, transparent index and delay) is
// written, then read back by giflib's decoder with every frame's indices, the
// colour table, the transparent colour and the delay as given. Inputs the
// writer must refuse (a size of 0, beyond 65535, or frames of another size)
// throw std::invalid_argument and write nothing; so do a transparent index of
// 256 and a delay beyond 655350 ms. A difference aborts.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "fuzz_support.h"
#include "gif/gif.h"
#include "support/gif_reading.h"

using namespace tilecast;
using fuzzing::FuzzBytes;

namespace {

// A side: mostly small, now and then one a GIF cannot hold.
int Side(FuzzBytes& in) {
  const std::uint8_t kind = in.Next();
  if (kind == 255) return 0;
  if (kind == 254) return kMaxGifSide + 1 + in.Next();
  if (kind == 253) return kMaxGifSide;
  return 1 + kind % 80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  GifAnimation animation;
  animation.width = Side(in);
  animation.height = Side(in);
  animation.transparent_index = static_cast<int>(in.Half() % 258) - 1;
  animation.delay_ms = in.Half() * 11;
  for (std::size_t i = 0; i < animation.colours.size(); ++i) animation.colours[i] = in.Next();
  const int frame_count = in.Next() % 6;
  const bool odd_frame = in.Next() == 0xA5;  // one frame of another size
  const std::int64_t pixels = std::int64_t{animation.width} * animation.height;
  // Pictures beyond the cap are skipped (unless the writer refuses them from the size alone).
  const bool refused_by_size = animation.width < 1 || animation.height < 1 || animation.width > kMaxGifSide ||
                               animation.height > kMaxGifSide;
  if (!refused_by_size && pixels * frame_count > fuzzing::kMaxFuzzPixels) return 0;

  std::vector<ImageBuffer> frames;
  for (int f = 0; f < frame_count; ++f) {
    ImageBuffer frame;
    frame.width = refused_by_size ? 1 : animation.width;
    frame.height = refused_by_size ? 1 : animation.height + (odd_frame && f == frame_count - 1 ? 1 : 0);
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    // Few colours make long runs, as sprite frames have.
    const int colours = 1 + in.Next();
    for (std::uint8_t& p : frame.pixels) p = static_cast<std::uint8_t>(in.Next() % colours);
    frames.push_back(std::move(frame));
  }

  MemorySink sink(4096);
  const bool must_refuse = refused_by_size || animation.transparent_index > 255 ||
                           animation.delay_ms > kMaxGifDelayMs || frames.empty() || (odd_frame && frame_count > 0);
  try {
    EncodeGif(animation, frames, sink);
  } catch (const std::invalid_argument&) {
    if (!must_refuse || sink.Size() != 0) std::abort();
    return 0;
  }
  if (must_refuse) std::abort();

  const testing::ReadGif read =
      testing::DecodeGif(std::vector<std::uint8_t>(sink.Contents().begin(), sink.Contents().end()));
  if (!read.read || read.width != animation.width || read.height != animation.height || !read.loops) std::abort();
  if (read.colours != std::vector<std::uint8_t>(animation.colours.begin(), animation.colours.end())) std::abort();
  if (read.frames.size() != frames.size()) std::abort();
  for (std::size_t f = 0; f < frames.size(); ++f) {
    if (read.frames[f] != std::vector<std::uint8_t>(frames[f].pixels.begin(), frames[f].pixels.end())) std::abort();
    const int transparent = animation.transparent_index >= 0 ? animation.transparent_index : -1;
    if (read.controls[f].TransparentColor != transparent) std::abort();
    if (read.controls[f].DelayTime != GifDelayHundredths(animation.delay_ms)) std::abort();
  }
  return 0;
}
