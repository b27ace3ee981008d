// Writes the benchmark inputs: natural.pcx (run-length coded, as an image
// editor writes it) of the given size, and a DC6 frame set of many small frames.
// Usage: make_bench_files natural WIDTH HEIGHT OUT.pcx
//        make_bench_files frames COUNT SIDE OUT.dc6
//        make_bench_files files COUNT SIZE FOLDER   (the reference: create and write COUNT files of SIZE
//                                                    bytes the safe way, each a temporary renamed into place)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "natural") == 0) {
    const ImageBuffer picture = fixtures::NaturalPicture(std::atoi(argv[2]), std::atoi(argv[3]));
    return SaveFile(argv[4], fixtures::RunLengthPcx(picture)) ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "frames") == 0)
    return SaveFile(argv[4], FrameSet(std::atoi(argv[2]), std::atoi(argv[3]))) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "files") == 0) {
    const ByteList content(static_cast<std::size_t>(std::atoi(argv[3])), 7);
    for (int i = 0; i < std::atoi(argv[2]); ++i)
      if (!SaveSafely(std::string(argv[4]) + "/file-" + std::to_string(i), content)) return 1;
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_bench_files natural W H OUT.pcx | frames COUNT SIDE OUT.dc6 | files COUNT SIZE FOLDER\n");
  return 2;
}
