// One benchmark per codec, on pictures of 4000 x 4000 pixels, each reporting
// bytes per second of picture pixels; memcpy of the same picture is the reference line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/pcx_fixtures.h"
#include "gif/gif.h"
#include "fixtures/pictures.h"
#include "palette/colour_match.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
#include "png/png.h"
#include "common/processor.h"

using namespace tilecast;

namespace {

// Measures how fast the PCX, PNG, GIF and DC6 code and the palette matching turn pictures over,
// entirely in memory. A benchmark takes its picture from a shared cache, or makes a larger one for
// the run-code loop, prepares its input file or buffers, and only then enters the timed loop.
// Encoders write to a sink made anew in each pass, while decoders read bytes that were encoded
// beforehand. After the loop the pixel count becomes the reported rate. The registrations at the
// end bind each function to picture names and switches.
constexpr int kSide = 4000;

// Makes a picture on its first request and hands out the same one afterwards, so repeated calls of
// a benchmark don't pay for it again. The reference stays good when other kinds are added, because
// a std::map never moves its elements.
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
  // An unknown kind makes at() throw std::out_of_range, so a name used with this function must be
  // a key of makers; "literal" is not one.
  return cache.emplace(kind, makers.at(kind)(kSide, kSide)).first->second;
}

// The stream is opened once and shared by all callers, so none of them may close it.
std::FILE* Quiet() {
  static std::FILE* null_file = std::fopen("/dev/null", "w");
  return null_file;
}

// Call this after the timed loop, when iterations() holds the final count. Picture pixels are
// counted, not file bytes, so a codec's rate compares directly with memcpy's. The 64-bit casts
// matter: at 16,000,000 pixels a pass, 135 passes already exceed a 32-bit int.
void CountPixels(benchmark::State& state, const ImageBuffer& picture) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(picture.pixels.size()));
}

// A DC6 file of the picture, written with these settings and read ready for decoding.
struct Dc6Written {
  ConversionState state;
  // Must stay unchanged once dc6 is filled, or the views there would point at old bytes.
  Bytes file;
  LoadedDc6 dc6;  // views into `file`
};
// Encodes the picture and parses the result, keeping both in one heap object. Returning a pointer
// avoids copying the struct, since a copied dc6 would still view the first object's bytes.
std::unique_ptr<Dc6Written> WrittenDc6(const ImageBuffer& picture, bool transparency) {
  auto written = std::make_unique<Dc6Written>();
  written->state.console = Quiet();
  written->state.transparency = transparency;
  MemorySink sink;
  WriteDC6(written->state, sink, picture);
  // The bytes move out of the local sink before parsing, because the views must refer to storage
  // that outlives this function.
  written->file = sink.Contents();
  written->dc6 = GetFileInfoDC6(written->file);
  return written;
}

void BM_Memcpy(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  Bytes copy(picture.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.pixels.data(), copy.size());
    // Nothing else reads the copy, so without this the compiler could drop the memcpy and time an
    // empty loop.
    benchmark::DoNotOptimize(copy.data());
  }
  CountPixels(state, picture);
}

void BM_DecodePCX(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  const fixtures::ByteList file = fixtures::RunLengthPcx(picture);
  for (auto _ : state) {
    // Each pass starts from a default state, so nothing carries over from the last decode. Making
    // it, and allocating the decoded picture, is part of the measured time.
    ConversionState conversion;
    ImageBuffer decoded = DecodePCX(conversion, file);
    benchmark::DoNotOptimize(decoded.pixels.data());
  }
  // File bytes per pixel: below 1 the coding saves space. A lone pixel of 192 or above costs two
  // bytes in PCX, which pushes the figure towards 2.
  state.counters["file_ratio"] = static_cast<double>(file.size()) / static_cast<double>(picture.pixels.size());
  CountPixels(state, picture);
}

// Pixels of 0..191 at random: every code a plain byte, hardly a run.
ImageBuffer LiteralPicture(int width, int height) {
  ImageBuffer picture{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  // A fixed seed gives the same picture on every run; the multiplication below wraps modulo 2^64,
  // which is well defined for unsigned types.
  std::uint64_t state = 99;
  for (std::uint8_t& pixel : picture.pixels) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low ones of such a generator repeat quickly; its lowest
    // bit merely alternates. Staying under 192 keeps clear of the values that PCX reads as run
    // codes.
    pixel = static_cast<std::uint8_t>((state >> 33) % 192);
  }
  return picture;
}

// The run-code loop alone, in one form, on the codes of an 8000 x 8000
// picture: the pixels it turns out a second, without the file reading around
// it. The pixels go to one strip of rows after another, as the reader's do.
void BM_DecodePcxForm(benchmark::State& state, const char* kind, const char* form) {
  static const std::map<std::string, pcx::DecodeBlocksFunction> forms = {
      {"portable", pcx::DecodeBlocksPortable},
#if TILECAST_HAS_AVX2_BLOCKS
      {"avx2", pcx::DecodeBlocksAvx2},
      {"avx512", pcx::DecodeBlocksAvx512},
#endif
  };
  const auto found = forms.find(form);
  // The lookup is tested first, then the processor: calling a form whose instructions the
  // processor lacks would end the whole program instead of skipping one row of results.
  if (found == forms.end() || (std::string(form) == "avx2" && !ThisProcessor().avx2) ||
      (std::string(form) == "avx512" && !ThisProcessor().avx512)) {
    state.SkipWithError("this form is not built or not run by this processor");
    return;
  }
  constexpr int kLarge = 8000;
  const std::string name = kind;
  // Built on every call, outside the cache. A name other than the three tested here selects
  // LiteralPicture, which is how "literal" works.
  const ImageBuffer picture = name == "natural"  ? fixtures::NaturalPicture(kLarge, kLarge)
                              : name == "sprite" ? fixtures::SpritePicture(kLarge, kLarge)
                              : name == "escaped" ? fixtures::EscapedPicture(kLarge, kLarge)
                                                  : LiteralPicture(kLarge, kLarge);
  const fixtures::ByteList file = fixtures::RunLengthPcx(picture);
  constexpr std::size_t kHeader = 128;
  // One marker byte and 256 colours of three bytes: 1 + 768. With the header, 897 bytes of the
  // file are not run codes.
  constexpr std::size_t kPaletteTail = 769;
  // 64 rows of 8000 pixels are 512,000 bytes, so the 64,000,000 pixels split into exactly 125 full
  // strips and a short count always means a failure.
  constexpr std::size_t kStrip = 64 * kLarge;
  Bytes strip(kStrip);
  bool same = true;
  for (auto _ : state) {
    // The position and the carry live across all strips of one pass, as DecodeCodes advances them,
    // and restart here because each pass begins again at the first code.
    std::size_t pos = 0;
    pcx::RunCarry carry;
    for (std::size_t at = 0; at < picture.pixels.size(); at += kStrip) {
      const std::size_t written = pcx::DecodeCodes(file.data() + kHeader, pos, file.size() - kHeader - kPaletteTail,
                                                   strip.data(), kStrip, carry, found->second);
      benchmark::DoNotOptimize(strip.data());
      // Checks the length and only the first 8 pixels of each strip, since comparing all 512,000
      // bytes would weigh on the timing. Once false, the flag stays false.
      same = same && written == kStrip && std::memcmp(strip.data(), picture.pixels.data() + at, 8) == 0;
    }
  }
  // Turns a wrong result into an error, so that a fast but incorrect form is not reported as a
  // speed.
  if (!same) state.SkipWithError("the form decoded other pixels");
  // The library multiplies this by the iterations and divides by the time: 0.064 Gpixels a pass,
  // 100 passes in 2 seconds, gives 3.2.
  state.counters["Gpixels/s"] = benchmark::Counter(static_cast<double>(picture.pixels.size()) * 1e-9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WritePCX(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  for (auto _ : state) {
    CountingSink sink;
    EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, Palette{});
    benchmark::DoNotOptimize(sink.Size());
  }
  CountPixels(state, picture);
}

void BM_WritePNG(benchmark::State& state, const char* kind) {
  const ImageBuffer& picture = Picture(kind);
  // Declared outside the loop so that the last pass's file size is still there for the ratio.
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
  animation.width = picture.width;
  animation.height = picture.height;
  animation.transparent_index = 0;
  // A view of the one cached picture, so no pixels are copied.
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
  const Bytes& bytes = file.Contents();
  // One byte per pixel for the whole picture, because all rows are read in a single call.
  Bytes rows(picture.pixels.size());
  for (auto _ : state) {
    // Opened again in each pass, since reading uses the rows up; the cost of opening is therefore
    // included.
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
    // Cuts the picture into 256 x 256 tiles, row by row. As 4000 = 15 * 256 + 160, there are 16 x
    // 16 tiles and the last column and row are only 160 wide or high. A tile starts at y * width +
    // x, so the one at (256, 256) starts at 1,024,256, and the full picture width leads from one
    // of its rows to the next.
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
  const std::unique_ptr<Dc6Written> written = WrittenDc6(picture, transparency);
  const ConversionState& conversion = written->state;
  // Worked out once, so the loop times the drawing alone. The target is not cleared between
  // passes; each draws over the last one's pixels.
  const TileLayoutDC6 layout = LayOutTilesDC6(conversion, written->dc6);
  ImageBuffer target{picture.width, picture.height, Bytes(picture.pixels.size())};
  for (auto _ : state) {
    DrawTilesDC6(conversion, written->dc6, layout, target);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  CountPixels(state, picture);
}

// Rows of a picture made in memory, as a reader hands them out.
class MemorySource final : public PictureSource {
 public:
  // Copies the info but only refers to the pixels, which must outlive the source.
  MemorySource(const PictureInfo& info, const Bytes& pixels) : info_(info), pixels_(pixels) {}
  const PictureInfo& Info() const override { return info_; }
  // The row count is ignored: the size of out decides how much is copied. Callers read from top to
  // bottom and may not ask for more bytes than are left.
  void ReadRows(std::span<std::uint8_t> out, int) override {
    std::memcpy(out.data(), pixels_.data() + at_, out.size());
    at_ += out.size();
  }

 private:
  PictureInfo info_;
  const Bytes& pixels_;
  // Byte offset of the next unread row. It never goes back, so every pass over the picture needs a
  // new source.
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
  // Entry i takes the active palette's entry 255 - i: for i = 0, bytes 765 to 767 go to bytes 0 to
  // 2. Index 10 in the picture thus shows active colour 245.
  for (int i = 0; i < 256; ++i)
    std::copy_n(conversion.palette.begin() + 3 * (255 - i), 3, info.palette.begin() + 3 * i);
  // A copy, because the truecolour case rewrites it and the cached picture is shared with other
  // benchmarks.
  Bytes pixels = picture.pixels;
  if (truecolour) {
    info.kind = PictureInfo::Kind::kTruecolour;
    pixels.resize(picture.pixels.size() * 4);
    // Reads from the cached picture, not from pixels, whose four-byte writes would overrun indices
    // not yet read. Pixel i fills bytes 4i to 4i + 3, the last being full opacity.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      std::copy_n(info.palette.begin() + 3 * picture.pixels[i], 3, pixels.begin() + 4 * i);
      pixels[4 * i + 3] = 255;
    }
  }
  // Holds 256 rows at one byte per pixel even for truecolour input, because what comes out is
  // palette indices.
  Bytes strip(static_cast<std::size_t>(picture.width) * 256);
  for (auto _ : state) {
    // Declared before matched, so that it is destroyed after the reader built on it. Setting up
    // the match is timed along with the reading.
    MemorySource source(info, pixels);
    const std::unique_ptr<PictureSource> matched = MatchToActivePalette(conversion, source, {"Bad\n", "truecolour"});
    for (int y = 0; y < picture.height; y += 256) {
      // The sixteenth strip has only 160 rows, and the span below shrinks with it to 640,000
      // bytes.
      const int rows = std::min(256, picture.height - y);
      matched->ReadRows(std::span<std::uint8_t>(strip.data(), static_cast<std::size_t>(rows) * picture.width), rows);
    }
    benchmark::DoNotOptimize(strip.data());
  }
  CountPixels(state, picture);
}

}  // namespace

// The second argument only labels the result, as in BM_Memcpy/natural; the string after it picks
// the picture.
BENCHMARK_CAPTURE(BM_Memcpy, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePCX, escaped, "escaped")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, natural_portable, "natural", "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, natural_avx2, "natural", "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, natural_avx512, "natural", "avx512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, sprite_portable, "sprite", "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, sprite_avx2, "sprite", "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, sprite_avx512, "sprite", "avx512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, escaped_portable, "escaped", "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, escaped_avx2, "escaped", "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, escaped_avx512, "escaped", "avx512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, literal_portable, "literal", "portable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, literal_avx2, "literal", "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodePcxForm, literal_avx512, "literal", "avx512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePCX, escaped, "escaped")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePNG, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WritePNG, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeGif, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeGif, sprite, "sprite")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPNG, natural, "natural")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPNG, sprite, "sprite")->Unit(benchmark::kMillisecond);
// The final flag is the transparency setting, for encoding here and decoding below.
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, natural_opaque, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, natural_transparent, "natural", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, sprite_transparent, "sprite", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeBlockDC6, alternating_transparent, "alternating", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, natural_opaque, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, natural_transparent, "natural", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, sprite_transparent, "sprite", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeBlockDC6, alternating_transparent, "alternating", true)->Unit(benchmark::kMillisecond);

// Here the flag chooses truecolour input; false keeps the indexed picture with the reversed
// palette.
BENCHMARK_CAPTURE(BM_MatchColours, natural_reordered, "natural", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchColours, natural_truecolour, "natural", true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
