// The streaming PNG reader against libspng: the same bytes to both, through
// each engine, must give the same size, palette, transparency and indices, or
// a refusal from both. They may differ only in the strip that holds the last
// row, one refusing it and the other not: what follows the last row's bytes
// is read by each as far as it goes (libspng's zlib until it would have to
// produce a byte, igzip further ahead, the streaming reader to the Adler-32
// in the last chunk it reads). The two engines are held to the same, and
// each with its image data inflated ahead on a thread to itself as inflated
// as the rows are asked for.
// Files the streaming reader leaves to libspng are not compared.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "common/fatal_error.h"
#include "fuzz_support.h"
#include "png/png.h"
#include "png/png_stream_reader.h"

using namespace tilecast;

namespace {

struct Picture {
  bool opened = false;
  bool refused = false;
  bool refused_in_last_strip = false;
  PictureInfo info;
  Bytes pixels;  // the rows handed out before any refusal
};

// Every row, in strips of `strip` rows.
Picture ReadAll(PictureSource& source, int strip) {
  Picture picture{true, false, false, source.Info(), {}};
  Bytes rows;
  for (int y = 0; y < picture.info.height; y += strip) {
    const int count = std::min(strip, picture.info.height - y);
    rows.resize(picture.info.RowBytes() * static_cast<std::size_t>(count));
    try {
      source.ReadRows(rows, count);
    } catch (const FatalErrorReport&) {
      picture.refused = true;
      picture.refused_in_last_strip = y + count == picture.info.height;
      return picture;
    }
    picture.pixels.insert(picture.pixels.end(), rows.begin(), rows.end());
  }
  return picture;
}

Picture ReadWithLibspng(ByteView file, int strip) {
  try {
    const std::unique_ptr<PictureSource> source = OpenLibspngSource(file);
    return ReadAll(*source, strip);
  } catch (const FatalErrorReport&) {
    return Picture{false, true, false, {}, {}};
  }
}

bool SameHead(const PictureInfo& a, const PictureInfo& b) {
  return a.width == b.width && a.height == b.height && a.kind == b.kind && a.has_alpha == b.has_alpha &&
         a.has_palette == b.has_palette &&
         a.palette == b.palette && a.alpha == b.alpha;
}

bool Accepted(const Picture& picture) { return picture.opened && !picture.refused; }

// Both refused, or both gave the same picture.
bool Same(const Picture& a, const Picture& b) {
  if (!Accepted(a) || !Accepted(b)) return !Accepted(a) && !Accepted(b);
  return SameHead(a.info, b.info) && a.pixels == b.pixels;
}

// One refused in the last strip, the other gave every row, the same up to that strip.
bool DifferOnlyInTheLastStrip(const Picture& a, const Picture& b) {
  const Picture& refused = a.refused ? a : b;
  const Picture& accepted = a.refused ? b : a;
  return refused.opened && refused.refused_in_last_strip && Accepted(accepted) &&
         SameHead(refused.info, accepted.info) && refused.pixels.size() <= accepted.pixels.size() &&
         std::equal(refused.pixels.begin(), refused.pixels.end(), accepted.pixels.begin());
}

bool Agree(const Picture& a, const Picture& b) { return Same(a, b) || DifferOnlyInTheLastStrip(a, b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  // Strips of 1 to 5 rows, so that strip edges fall everywhere.
  const int strip = 1 + static_cast<int>(size % 5);
  std::optional<Picture> first_engine;
  for (const zstream::Engine engine : zstream::AvailableEngines()) {
    MemoryByteSource input(file);
    std::unique_ptr<PictureSource> source;
    try {
      source = OpenStreamedPng(input, engine, InflateAhead::kNever);
    } catch (const FatalErrorReport&) {
      // The head is refused only past the caps on data besides the pixels, which libspng keeps too.
      if (Accepted(ReadWithLibspng(file, strip))) std::abort();
      return 0;
    }
    if (!source) return 0;
    const PictureInfo& info = source->Info();
    if (static_cast<std::int64_t>(info.width) * info.height > fuzzing::kMaxFuzzPixels) return 0;
    const Picture streamed = ReadAll(*source, strip);
    const Picture libspng = ReadWithLibspng(file, strip);
    if (!Agree(streamed, libspng)) std::abort();
    if (first_engine && !Agree(*first_engine, streamed)) std::abort();
    // Inflated on a thread ahead of the rows: the very same rows, and a refusal in the same strip.
    MemoryByteSource again(file);
    const std::unique_ptr<PictureSource> ahead = OpenStreamedPng(again, engine, InflateAhead::kAlways);
    const Picture read_ahead = ReadAll(*ahead, strip);
    if (read_ahead.refused != streamed.refused || read_ahead.pixels != streamed.pixels) std::abort();
    first_engine = streamed;
  }
  return 0;
}
