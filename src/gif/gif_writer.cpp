// The GIF writer: giflib's low-level calls, one frame at a time, its output
// handed to the sink as giflib produces it.
#include <gif_lib.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/gif.h"

namespace tilecast {
namespace {

constexpr int kColourBits = 8;
constexpr int kColourCount = 1 << kColourBits;

// The application extension that makes readers loop: "NETSCAPE2.0", then
// sub-block 1 with a 16-bit count, 0 for ever.
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr GifByteType kLoopForEver[] = {1, 0, 0};

// Where giflib's output goes, and what went wrong on the way: a C library
// cannot pass a C++ exception through, so it is kept and thrown afterwards.
struct GifTarget {
  OutputSink* stream = nullptr;
  std::exception_ptr failure;
};

int WriteToSink(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* target = static_cast<GifTarget*>(gif->UserData);
  try {
    target->stream->Write(ByteView(bytes, static_cast<std::size_t>(count)));
  } catch (...) {
    target->failure = std::current_exception();
    return 0;  // giflib stops and reports a failed write
  }
  return count;
}

class GifFile {
 public:
  explicit GifFile(GifTarget& target) : target_(target) {
    int error = 0;
    gif_ = EGifOpen(&target, WriteToSink, &error);
    if (gif_ == nullptr) Fail(error);
    // The loop and transparency extensions are GIF89a's.
    EGifSetGifVersion(gif_, true);
  }
  ~GifFile() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  GifFileType* get() const { return gif_; }

  // Throws what the stream threw, else giflib's own reason.
  [[noreturn]] void Fail(int error) const {
    if (target_.failure) std::rethrow_exception(target_.failure);
    const char* reason = GifErrorString(error);
    throw std::runtime_error(std::string("GIF writer: ") + (reason != nullptr ? reason : "unknown error"));
  }
  void Check(int result) const {
    if (result == GIF_ERROR) Fail(gif_->Error);
  }

  void Close() {
    int error = 0;
    const int result = EGifCloseFile(gif_, &error);
    gif_ = nullptr;  // closed, and freed, whatever the result
    if (result == GIF_ERROR) Fail(error);
  }

 private:
  GifTarget& target_;
  GifFileType* gif_ = nullptr;
};

struct ColourMap {
  explicit ColourMap(const Palette& colours) {
    std::array<GifColorType, kColourCount> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
    map = GifMakeMapObject(kColourCount, entries.data());
    if (map == nullptr) throw std::bad_alloc();
  }
  ~ColourMap() { GifFreeMapObject(map); }
  ColourMap(const ColourMap&) = delete;
  ColourMap& operator=(const ColourMap&) = delete;
  ColorMapObject* map;
};

void CheckAnimation(const GifAnimation& animation, std::size_t frame_count) {
  const auto side_fits = [](int side) { return side >= 1 && side <= kMaxGifSide; };
  if (!side_fits(animation.width) || !side_fits(animation.height))
    throw std::invalid_argument("EncodeGif: the picture size is outside 1 to 65535");
  if (animation.transparent_index < -1 || animation.transparent_index >= kColourCount)
    throw std::invalid_argument("EncodeGif: the transparent index is outside -1 to 255");
  if (animation.delay_ms < 0 || animation.delay_ms > kMaxGifDelayMs)
    throw std::invalid_argument("EncodeGif: the delay is outside 0 to 655350 ms");
  if (frame_count == 0) throw std::invalid_argument("EncodeGif: no frame");
}

// A frame that does not hold the picture's size of rows would be read past its end.
void CheckFrameViews(const GifAnimation& animation, std::span<const GifFrameView> frames) {
  const auto width = static_cast<std::size_t>(animation.width);
  const auto last_row = static_cast<std::size_t>(animation.height - 1);
  for (const GifFrameView& frame : frames)
    if (frame.stride < width || frame.pixels.size() / frame.stride < last_row ||
        frame.pixels.size() - last_row * frame.stride < width)
      throw std::invalid_argument("EncodeGif: a frame is not the picture's size");
}

void PutLoop(const GifFile& gif) {
  gif.Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
  gif.Check(EGifPutExtensionBlock(gif.get(), static_cast<int>(sizeof kLoopApplication - 1), kLoopApplication));
  gif.Check(EGifPutExtensionBlock(gif.get(), static_cast<int>(sizeof kLoopForEver), kLoopForEver));
  gif.Check(EGifPutExtensionTrailer(gif.get()));
}

void PutFrame(const GifFile& gif, const GifAnimation& animation, const GifFrameView& frame) {
  GraphicsControlBlock control{};
  // Cleared to the background after showing, so the next frame starts from nothing.
  control.DisposalMode = DISPOSE_BACKGROUND;
  control.UserInputFlag = false;
  control.DelayTime = GifDelayHundredths(animation.delay_ms);
  control.TransparentColor = animation.transparent_index >= 0 ? animation.transparent_index : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  gif.Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));
  gif.Check(EGifPutImageDesc(gif.get(), 0, 0, animation.width, animation.height, false, nullptr));
  for (int y = 0; y < animation.height; ++y)
    // giflib takes a writable row but only reads it.
    gif.Check(EGifPutLine(gif.get(),
                          const_cast<GifPixelType*>(frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride),
                          animation.width));
}

}  // namespace

int GifDelayHundredths(std::int64_t delay_ms) {
  return static_cast<int>(std::clamp<std::int64_t>((delay_ms + 5) / 10, 0, kMaxGifDelayMs / 10));
}

void EncodeGif(const GifAnimation& animation, std::span<const ImageBuffer> frames, OutputSink& stream) {
  CheckAnimation(animation, frames.size());
  const std::size_t pixels = static_cast<std::size_t>(animation.width) * static_cast<std::size_t>(animation.height);
  std::vector<GifFrameView> views;
  for (const ImageBuffer& frame : frames) {
    // A frame of another size would be read past its end or cut.
    if (frame.width != animation.width || frame.height != animation.height || frame.pixels.size() != pixels)
      throw std::invalid_argument("EncodeGif: a frame is not the picture's size");
    views.push_back({frame.pixels, static_cast<std::size_t>(frame.width)});
  }
  EncodeGif(animation, views, stream);
}

void EncodeGif(const GifAnimation& animation, std::span<const GifFrameView> frames, OutputSink& stream) {
  CheckAnimation(animation, frames.size());
  CheckFrameViews(animation, frames);
  GifTarget target{&stream, nullptr};
  GifFile gif(target);
  const ColourMap colours(animation.colours);
  // The background, which every frame is cleared to, is the transparent colour where there is one.
  const int background = std::max(animation.transparent_index, 0);
  gif.Check(EGifPutScreenDesc(gif.get(), animation.width, animation.height, kColourBits, background, colours.map));
  PutLoop(gif);
  for (const GifFrameView& frame : frames) PutFrame(gif, animation, frame);
  gif.Close();
}

}  // namespace tilecast
