// Writes the benchmark inputs: natural.pcx (run-length coded, as an image
// editor writes it) of the given size, and a DC6 frame set of many small frames.
// Usage: make_bench_files natural WIDTH HEIGHT OUT.pcx
//        make_bench_files frames COUNT SIDE OUT.dc6
//        make_bench_files aseprite COUNT SIDE OUT.aseprite   (an indexed sprite of COUNT frames, each SIDE x SIDE)
//        make_bench_files files COUNT SIZE FOLDER   (the reference: create and write COUNT files of SIZE
//                                                    bytes the safe way, each a temporary renamed into place)
//        make_bench_files rgba WIDTH HEIGHT OUT.png PALETTE.png   (full-colour art for -remap, and the
//                                                    built-in palette as an indexed 16 x 16 PNG)
//        make_bench_files oklab-error ORIGINAL.png RESULT.png   (prints the mean OKLab distance over the
//                                                    original's opaque pixels, and the largest)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "aseprite/aseprite.h"
#include "common/fatal_error.h"
#include "common/file_input.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "palette/oklab.h"
#include "pcx/palette.h"
#include "png/png.h"

using namespace tilecast;
using fixtures::ByteList;
using fixtures::SaveFile;

namespace {

// The safe way to write a file: a temporary file beside it, renamed over it once complete.
bool SaveSafely(const std::string& name, const ByteList& bytes) {
  const std::string temporary = name + ".tmp";
  return SaveFile(temporary, bytes) && std::rename(temporary.c_str(), name.c_str()) == 0;
}

// COUNT frames of SIDE x SIDE, each with a non-zero offset so that they stay separate.
ByteList FrameSet(int count, int side) {
  const ImageBuffer sprite = fixtures::SpritePicture(side, side);
  ConversionState state;
  state.transparency = true;
  MemorySink stream_sink;
  EncodeBlockDC6(state, sprite.pixels, stream_sink, side, side, side);
  fixtures::Dc6Block frame{side, side, 1, 1, {}};
  frame.stream.assign(stream_sink.Contents().begin(), stream_sink.Contents().end());
  return fixtures::BuildDc6(std::vector<fixtures::Dc6Block>(static_cast<std::size_t>(count), frame));
}

// COUNT frames of a natural picture, each shifted a row, with the transparent index 0 around a disc.
ByteList AsepriteFrames(int count, int side) {
  const ImageBuffer picture = fixtures::NaturalPicture(side, side + count);
  aseprite::WrittenSprite sprite;
  sprite.width = side;
  sprite.height = side;
  for (int i = 0; i < 256; ++i) sprite.palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) * 0x010101u;
  for (int f = 0; f < count; ++f) {
    aseprite::WrittenCel cel{0, 0, side, side, {}};
    cel.pixels.assign(picture.pixels.begin() + static_cast<std::ptrdiff_t>(f) * side,
                      picture.pixels.begin() + static_cast<std::ptrdiff_t>(f + side) * side);
    const std::int64_t r = side / 2, r2 = r * r;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if ((x - r) * (x - r) + (y - r) * (y - r) > r2) cel.pixels[static_cast<std::size_t>(y) * side + x] = 0;
    sprite.frames.push_back(std::move(cel));
  }
  const Bytes file = aseprite::WriteSprite(sprite);
  return ByteList(file.begin(), file.end());
}

// Art as a painter makes it in full colour: NaturalPicture's flat areas,
// gradients, noise and shapes coloured along a ramp, a soft light across the
// picture, and its background (colour 0) transparent. Hardly a pixel is a
// colour of the palette.
ByteList FullColourArt(int width, int height) {
  const ImageBuffer shapes = fixtures::NaturalPicture(width, height);
  ByteList raw;
  raw.reserve((static_cast<std::size_t>(width) * 4 + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    const std::uint8_t* row = shapes.Row(y);
    for (int x = 0; x < width; ++x) {
      const int i = row[x];
      const int light = 40 * x / width + 30 * y / height;
      raw.insert(raw.end(), {static_cast<std::uint8_t>(std::min(255, i + light)),
                             static_cast<std::uint8_t>(std::min(255, 255 - i / 2 + light / 3)),
                             static_cast<std::uint8_t>(std::min(255, i * i / 255 + light / 2)),
                             static_cast<std::uint8_t>(i == 0 ? 0 : 255)});
    }
  }
  ByteList header(13, 0);
  for (int k = 0; k < 4; ++k) {
    header[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<unsigned>(width) >> (24 - 8 * k));
    header[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(static_cast<unsigned>(height) >> (24 - 8 * k));
  }
  header[8] = 8;
  header[9] = 6;  // RGBA
  ByteList png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const ByteList& chunk : {fixtures::PngChunk("IHDR", header), fixtures::PngChunk("IDAT", fixtures::ZlibStream(raw)),
                                fixtures::PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// The built-in palette as an indexed 16 x 16 PNG of its 256 colours: -pal
// takes its PLTE, ImageMagick's -remap its pixels.
ByteList PalettePng() {
  const Palette& colours = DefaultPalette();
  std::vector<std::uint16_t> samples(256);
  for (int i = 0; i < 256; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  return fixtures::BuildPng({16, 16, 3, 8, false, samples, ByteList(colours.begin(), colours.end()), {}});
}

// Every pixel of a PNG as red | green << 8 | blue << 16 | alpha << 24.
std::vector<std::uint32_t> PixelsOf(const char* name) {
  ErrorDetail reason;
  const std::optional<Bytes> file = LoadFileData(name, &reason);
  if (!file) return {};
  const std::unique_ptr<PictureSource> source = OpenPngSource(*file);
  const PictureInfo& info = source->Info();
  Bytes rows(info.RowBytes() * static_cast<std::size_t>(info.height));
  source->ReadRows(rows, info.height);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height));
  for (std::size_t p = 0; p < pixels.capacity(); ++p) {
    if (info.kind == PictureInfo::Kind::kTruecolour) {
      const std::uint8_t* at = rows.data() + 4 * p;
      pixels.push_back(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
    } else {
      const std::uint8_t index = rows[p];
      const std::uint8_t* rgb = info.palette.data() + 3 * index;
      pixels.push_back(rgb[0] | rgb[1] << 8 | rgb[2] << 16 | static_cast<std::uint32_t>(info.alpha[index]) << 24);
    }
  }
  return pixels;
}

int OklabError(const char* original_name, const char* result_name) {
  const std::vector<std::uint32_t> original = PixelsOf(original_name), result = PixelsOf(result_name);
  if (original.empty() || original.size() != result.size()) {
    std::fprintf(stderr, "oklab-error: the pictures differ in size or cannot be read\n");
    return 1;
  }
  double total = 0, largest = 0;
  std::uint64_t counted = 0;
  for (std::size_t p = 0; p < original.size(); ++p) {
    if (original[p] >> 24 != 255) continue;  // only what shows
    const double distance = OklabDistance(SquaredDistance(OklabOf(original[p] & 0xFFFFFF), OklabOf(result[p] & 0xFFFFFF)));
    total += distance;
    largest = std::max(largest, distance);
    ++counted;
  }
  std::printf("%.6f %.6f\n", counted == 0 ? 0.0 : total / static_cast<double>(counted), largest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "rgba") == 0)
    return SaveFile(argv[4], FullColourArt(std::atoi(argv[2]), std::atoi(argv[3]))) && SaveFile(argv[5], PalettePng())
               ? 0
               : 1;
  if (argc == 4 && std::strcmp(argv[1], "oklab-error") == 0) return OklabError(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "natural") == 0) {
    const ImageBuffer picture = fixtures::NaturalPicture(std::atoi(argv[2]), std::atoi(argv[3]));
    return SaveFile(argv[4], fixtures::RunLengthPcx(picture)) ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "frames") == 0)
    return SaveFile(argv[4], FrameSet(std::atoi(argv[2]), std::atoi(argv[3]))) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "aseprite") == 0)
    return SaveFile(argv[4], AsepriteFrames(std::atoi(argv[2]), std::atoi(argv[3]))) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "files") == 0) {
    const ByteList content(static_cast<std::size_t>(std::atoi(argv[3])), 7);
    for (int i = 0; i < std::atoi(argv[2]); ++i)
      if (!SaveSafely(std::string(argv[4]) + "/file-" + std::to_string(i), content)) return 1;
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_bench_files natural W H OUT.pcx | frames COUNT SIDE OUT.dc6 | aseprite COUNT SIDE OUT.aseprite | "
               "files COUNT SIZE FOLDER | rgba W H OUT.png PALETTE.png | oklab-error ORIGINAL.png RESULT.png\n");
  return 2;
}
