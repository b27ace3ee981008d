// Writes the benchmark inputs: natural.pcx (run-length coded, as an image
// editor writes it) of the given size, and a DC6 frame set of many small frames.
// Usage: make_bench_files natural WIDTH HEIGHT OUT.pcx
//        make_bench_files frames COUNT SIDE OUT.dc6
//        make_bench_files aseprite COUNT SIDE OUT.aseprite   (an indexed sprite of COUNT frames, each SIDE x SIDE)
//        make_bench_files files COUNT SIZE FOLDER   (the reference: create and write COUNT files of SIZE
//                                                    bytes the safe way, each a temporary renamed into place)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aseprite/aseprite.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"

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

}  // namespace

int main(int argc, char** argv) {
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
               "files COUNT SIZE FOLDER\n");
  return 2;
}
