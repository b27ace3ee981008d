// One benchmark per codec, on pictures of 4000 x 4000 pixels, each reporting
// bytes per second of picture pixels; memcpy of the same picture is the reference line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/pcx_fixtures.h"
#include "gif/gif.h"
#include "fixtures/pictures.h"
#include "palette/colour_match.h"
#include "pcx/pcx.h"
#include "png/png.h"

using namespace tilecast;

namespace {

constexpr int kSide = 4000;

// Makes each kind of picture on first request and keeps it for the whole process, since the
// benchmark library may call a function several times while it settles on an iteration count. The
// returned reference stays valid because inserting into a std::map does not move its other
// elements. An unknown kind makes at() throw std::out_of_range.
const ImageBuffer& Picture(const std::string& kind) {
  static std::map<std::string, ImageBuffer> cache;
  auto found = cache.find(kind);
  if (found != cache.end()) return found->second;
  static const std::map<std::string, std::function<ImageBuffer(int, int)>> makers = {
      {"natural", fixtures::NaturalPicture},
      {"sprite", fixtures::SpritePicture},
      {"escaped", fixtures::EscapedPicture},
      {"alternating", fixtures::AlternatingPicture},
  };
  return cache.emplace(kind, makers.at(kind)(kSide, kSide)).first->second;
}

// The null device is opened once and shared by the states that need a console, so printed text
// costs no terminal output.
std::FILE* Quiet() {
  static std::FILE* null_file = std::fopen("/dev/null", "w");
  return null_file;
}

// Must be called after the timing loop, when the iteration count is final. A pixel is one byte, so
// a 4000 x 4000 picture counts as 16,000,000 bytes per iteration, whatever the size of the encoded
// file.
void CountPixels(benchmark::State& state, const ImageBuffer& picture) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(picture.pixels.size()));
}

// A DC6 file of the picture, loaded into a state ready for decoding.
ConversionState LoadedDc6(const ImageBuffer& picture, bool transparency) {
  // One state serves for both directions: WriteDC6 encodes from it into memory, then the result
  // becomes its input. GetFileInfoDC6 has to come last, as it reads the header out of input_data.
  ConversionState state;
  state.console = Quiet();
  state.transparency = transparency;
  state.image_width = picture.width;
  state.image_height = picture.height;
  MemorySink sink;
  WriteDC6(state, sink, picture);
  state.input_data = sink.Contents();
  GetFileInfoDC6(state);
  return state;
}

void BM_Memcpy(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  // The destination is allocated before the loop, so only the copying is timed. DoNotOptimize
  // keeps the compiler from dropping a copy that nothing reads.
  Bytes copy(picture.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.pixels.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  CountPixels(state, picture);
}

void BM_DecodePCX(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  // The file is encoded once, outside the timing. Each iteration then starts with a fresh
  // ConversionState and receives a new picture, so the cost of allocating that picture is part of
  // the figure.
  const fixtures::ByteList file = fixtures::RunLengthPcx(picture);
  for (auto _ : state) {
    ConversionState conversion;
    ImageBuffer decoded = DecodePCX(conversion, file);
    benchmark::DoNotOptimize(decoded.pixels.data());
  }
  // Encoded bytes per pixel: below 1 the runs saved space, above 1 the escapes cost more than the
  // runs saved.
  state.counters["file_ratio"] = static_cast<double>(file.size()) / static_cast<double>(picture.pixels.size());
  CountPixels(state, picture);
}

void BM_WritePCX(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  for (auto _ : state) {
    // A new sink for each iteration, so that Size() tells the length of one file and not a running
    // total.
    CountingSink sink;
    EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, Palette{});
    benchmark::DoNotOptimize(sink.Size());
  }
  CountPixels(state, picture);
}

void BM_WritePNG(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  // Declared outside the loop so that the size of the last file is still at hand for the ratio,
  // which is worked out once after timing.
  std::uint64_t size = 0;
  for (auto _ : state) {
    CountingSink sink;
    EncodePNG(sink, picture.pixels, picture.width, picture.height, picture.width, Palette{}, -1);
    size = sink.Size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["file_ratio"] = static_cast<double>(size) / static_cast<double>(picture.pixels.size());
  CountPixels(state, picture);
}

// The picture as one frame of an animation, as -gif writes each cell.
void BM_EncodeGif(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  GifAnimation animation;
  // The animation's size must equal that of its frame, as EncodeGif throws std::invalid_argument
  // for frames of another size.
  animation.width = picture.width;
  animation.height = picture.height;
  animation.transparent_index = 0;
  // A span over the cached picture itself, so no copy of 16 million pixels is made.
  const std::span<const ImageBuffer> frames(&picture, 1);
  std::uint64_t size = 0;
  for (auto _ : state) {
    CountingSink sink;
    EncodeGif(animation, frames, sink);
    size = sink.Size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["file_ratio"] = static_cast<double>(size) / static_cast<double>(picture.pixels.size());
  CountPixels(state, picture);
}

// Opening the file and reading every row, as the conversion to DC6 does.
void BM_ReadPNG(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  MemorySink file;
  EncodePNG(file, picture.pixels, picture.width, picture.height, picture.width, Palette{}, -1);
  // A reference into the sink, not a copy, so file has to live as long as the loop reads from it.
  const Bytes& bytes = file.Contents();
  Bytes rows(picture.pixels.size());
  for (auto _ : state) {
    // Each iteration opens a new source and asks for all rows in one call; the output buffer is
    // reused, so its allocation is not timed.
    const std::unique_ptr<PictureSource> source = OpenPngSource(bytes);
    source->ReadRows(rows, picture.height);
    benchmark::DoNotOptimize(rows.data());
  }
  CountPixels(state, picture);
}

void BM_EncodeBlockDC6(benchmark::State& state, const char* kind, bool transparency) {
  const ImageBuffer& picture = Picture(kind);
  ConversionState conversion;
  conversion.transparency = transparency;
  for (auto _ : state) {
    CountingSink sink;
    // Cuts the picture into tiles of at most 256 x 256. A side of 4000 gives 16 tiles, the last
    // only 4000 - 3840 = 160 pixels wide or high, so there are 256 blocks per iteration. Each view
    // begins at the tile's top left pixel and runs on to the end of the picture; the picture's
    // width passed last is the step from one tile row to the next. The tile at x = 512, y = 256
    // begins at offset 256 * 4000 + 512 = 1,024,512.
    for (int y = 0; y < picture.height; y += 256)
      for (int x = 0; x < picture.width; x += 256)
        EncodeBlockDC6(conversion, ByteView(picture.pixels).subspan(static_cast<std::size_t>(y) * picture.width + x),
                       sink, std::min(256, picture.width - x), std::min(256, picture.height - y), picture.width);
    benchmark::DoNotOptimize(sink.Size());
  }
  CountPixels(state, picture);
}

// Every tile of the file decoded into one picture that is made once, so that
// the figure is the decoder's and not the allocator's.
void BM_DecodeBlockDC6(benchmark::State& state, const char* kind, bool transparency) {
  const ImageBuffer& picture = Picture(kind);
  // Encoding, header reading and tile layout are all done before the loop, which leaves
  // DrawTilesDC6 alone in the timing. The target is not cleared between iterations; the same tiles
  // are drawn over it again.
  ConversionState conversion = LoadedDc6(picture, transparency);
  const TileLayoutDC6 layout = LayOutTilesDC6(conversion);
  ImageBuffer target{picture.width, picture.height, Bytes(picture.pixels.size())};
  for (auto _ : state) {
    DrawTilesDC6(conversion, layout, target);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  CountPixels(state, picture);
}

// Rows of a picture made in memory, as a reader hands them out.
class MemorySource final : public PictureSource {
 public:
  // Keeps a reference to the pixels, so the caller's buffer must outlive the source; the info is
  // copied.
  MemorySource(const PictureInfo& info, const Bytes& pixels) : info_(info), pixels_(pixels) {}
  const PictureInfo& Info() const override { return info_; }
  // The row count is ignored: the length of out decides how much is copied, which works for one
  // byte per pixel as well as four. The position only moves forward and is not checked against the
  // end, so a second pass over the picture needs a new source.
  void ReadRows(std::span<std::uint8_t> out, int) override {
    std::memcpy(out.data(), pixels_.data() + at_, out.size());
    at_ += out.size();
  }

 private:
  PictureInfo info_;
  const Bytes& pixels_;
  std::size_t at_ = 0;
};

// The picture's colours matched to the active palette, read in strips of a
// row of DC6 tiles: an indexed picture whose palette is the active one
// reversed (as after an ImageMagick edit), or the same picture in truecolour.
void BM_MatchColours(benchmark::State& state, const char* kind, bool truecolour) {
  const ImageBuffer& picture = Picture(kind);
  ConversionState conversion;
  conversion.palette = fixtures::DistinctColours();
  conversion.palette_file = "units.pal";
  PictureInfo info;
  info.width = picture.width;
  info.height = picture.height;
  info.has_palette = true;
  // Entry i takes the colour of active entry 255 - i: entry 0 is copied from offset 765 and entry
  // 255 from offset 0. The picture's indices therefore cannot simply be passed through.
  for (int i = 0; i < 256; ++i)
    std::copy_n(conversion.palette.begin() + 3 * (255 - i), 3, info.palette.begin() + 3 * i);
  Bytes pixels = picture.pixels;
  if (truecolour) {
    info.kind = PictureInfo::Kind::kTruecolour;
    pixels.resize(picture.pixels.size() * 4);
    // Reads the indices from picture.pixels and not from the resized copy, whose first quarter is
    // being overwritten. Index 10 takes palette bytes 30 to 32, and the fourth byte of each pixel
    // is fixed at 255.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      std::copy_n(info.palette.begin() + 3 * picture.pixels[i], 3, pixels.begin() + 4 * i);
      pixels[4 * i + 3] = 255;
    }
  }
  Bytes strip(static_cast<std::size_t>(picture.width) * 256);
  for (auto _ : state) {
    // Both source and matcher are made anew for each pass, because the source cannot rewind;
    // setting up the matching is therefore timed too.
    MemorySource source(info, pixels);
    const std::unique_ptr<PictureSource> matched = MatchToActivePalette(conversion, source, {"Bad\n", "truecolour"});
    for (int y = 0; y < picture.height; y += 256) {
      // The last strip is shorter when the height is no multiple of 256: at 4000 rows it starts at
      // 3840 and holds 160, and the span is cut to match.
      const int rows = std::min(256, picture.height - y);
      matched->ReadRows(std::span<std::uint8_t>(strip.data(), static_cast<std::size_t>(rows) * picture.width), rows);
    }
    benchmark::DoNotOptimize(strip.data());
  }
  // Counts one byte per pixel for truecolour input too, although four are read, so both variants
  // can be compared directly.
  CountPixels(state, picture);
}

}  // namespace

// The second argument only names the case in the report, as in BM_Memcpy/natural; the arguments
// after it are passed to the function. The kind must be a key of the makers in Picture.
BENCHMARK_CAPTURE(BM_Memcpy, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, escaped, "escaped")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, escaped, "escaped")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePNG, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePNG, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeGif, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeGif, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPNG, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPNG, sprite, "sprite")->Unit(benchmark::kMillisecond);
// The last argument switches transparency, so the two natural cases measure the same pixels with
// and without it.
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, natural_opaque, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, natural_transparent, "natural", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, sprite_transparent, "sprite", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, alternating_transparent, "alternating", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, natural_opaque, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, natural_transparent, "natural", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, sprite_transparent, "sprite", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, alternating_transparent, "alternating", true)->Unit(benchmark::kMillisecond);

// Here the last argument chooses truecolour input instead of palette indices.
BENCHMARK_CAPTURE(BM_MatchColours, natural_reordered, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchColours, natural_truecolour, "natural", true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
