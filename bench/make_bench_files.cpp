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

#include "bench_pictures.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"

using namespace tilecast;

namespace {

bool Save(const char* name, const Bytes& bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The safe way to write a file: a temporary file beside it, renamed over it once complete.
bool SaveSafely(const std::string& name, const Bytes& bytes) {
  const std::string temporary = name + ".tmp";
  return Save(temporary.c_str(), bytes) && std::rename(temporary.c_str(), name.c_str()) == 0;
}

void PutU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// COUNT frames of SIDE x SIDE, each with a non-zero offset so that they stay separate.
Bytes FrameSet(int count, int side) {
  const ImageBuffer sprite = bench::SpritePicture(side, side);
  ConversionState state;
  state.transparency = true;
  MemorySink stream_sink;
  EncodeBlockDC6(state, sprite.pixels, stream_sink, side, side, side);
  const Bytes& stream = stream_sink.Contents();

  Bytes file;
  for (std::uint32_t v : {6u, 1u, 0u}) PutU32(file, v);
  for (int i = 0; i < 4; ++i) file.push_back(0xEE);
  PutU32(file, 1);
  PutU32(file, static_cast<std::uint32_t>(count));
  const std::uint32_t block_size = 32 + static_cast<std::uint32_t>(stream.size()) + 3;
  const std::uint32_t first = 24 + 4 * static_cast<std::uint32_t>(count);
  for (int i = 0; i < count; ++i) PutU32(file, first + static_cast<std::uint32_t>(i) * block_size);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t start = first + static_cast<std::uint32_t>(i) * block_size;
    for (std::uint32_t v : {0u, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side), 1u, 1u, 0u,
                            start + block_size, static_cast<std::uint32_t>(stream.size())})
      PutU32(file, v);
    file.insert(file.end(), stream.begin(), stream.end());
    for (int t = 0; t < 3; ++t) file.push_back(0xEE);
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "natural") == 0) {
    const ImageBuffer picture = bench::NaturalPicture(std::atoi(argv[2]), std::atoi(argv[3]));
    return Save(argv[4], bench::EncodeRunLengthPcx(picture)) ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "frames") == 0)
    return Save(argv[4], FrameSet(std::atoi(argv[2]), std::atoi(argv[3]))) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "files") == 0) {
    const Bytes content(static_cast<std::size_t>(std::atoi(argv[3])), 7);
    for (int i = 0; i < std::atoi(argv[2]); ++i)
      if (!SaveSafely(std::string(argv[4]) + "/file-" + std::to_string(i), content)) return 1;
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_bench_files natural W H OUT.pcx | frames COUNT SIDE OUT.dc6 | files COUNT SIZE FOLDER\n");
  return 2;
}
