// compare_indices: tells whether two PCX pictures hold the same pixel indices,
// whatever their headers and palettes say. `make demo` uses it to show that
// the round trip through DC6 kept every index.
#include <cstdio>
#include <optional>
#include <string>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "pcx/pcx.h"

namespace {

// Turns both kinds of failure, an unreadable file and a FatalErrorReport from the decoder, into a
// printed message and an empty result, so main needs a single test. Each picture is decoded with a
// state of its own.
std::optional<tilecast::ImageBuffer> ReadPicture(const char* name) {
  const std::optional<tilecast::Bytes> file = tilecast::LoadFileData(name);
  if (!file) {
    std::printf("compare_indices: cannot read %s\n", name);
    return std::nullopt;
  }
  tilecast::ConversionState state;
  try {
    return tilecast::DecodePCX(state, *file);
  } catch (const tilecast::FatalErrorReport& error) {
    std::printf("compare_indices: %s: %s", name, error.what());
    return std::nullopt;
  }
}

}  // namespace

// Exits with 0 when all indices agree, 1 when size or indices differ, and 2 when the arguments are
// wrong or a picture could not be read.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: compare_indices <first.pcx> <second.pcx>\n");
    return 2;
  }
  const std::optional<tilecast::ImageBuffer> first = ReadPicture(argv[1]);
  const std::optional<tilecast::ImageBuffer> second = ReadPicture(argv[2]);
  // Tested only after both reads, so that two bad files are both reported.
  if (!first || !second) return 2;
  // Sizes come first: 2 x 6 and 3 x 4 have equally many pixels but are different pictures, and the
  // loop below uses the first picture's count to index both.
  if (first->width != second->width || first->height != second->height) {
    std::printf("Round trip FAILED: %i x %i came back as %i x %i\n", first->width, first->height, second->width,
                second->height);
    return 1;
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < first->pixels.size(); ++i) differing += first->pixels[i] != second->pixels[i];
  if (differing != 0) {
    std::printf("Round trip FAILED: %zu of %zu pixel indices changed\n", differing, first->pixels.size());
    return 1;
  }
  std::printf("Round trip OK: all %zu pixel indices of the %i x %i picture came back\n", first->pixels.size(),
              first->width, first->height);
  return 0;
}
