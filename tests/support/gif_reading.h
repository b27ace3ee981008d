// GIF files read back with giflib's decoder, for the tests of what tilecast writes.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tilecast::testing {

struct ReadGif {
  bool read = false;  // false when giflib could not read the file (`fault` says why)
  std::string fault;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colours;  // the global colour table, red-green-blue
  bool loops = false;                 // a NETSCAPE2.0 loop extension is present
  std::vector<GraphicsControlBlock> controls;
  std::vector<std::vector<std::uint8_t>> frames;  // each frame's indices; every frame covers the whole picture
};

// Reads the file; a frame that does not cover the whole picture is a fault.
ReadGif DecodeGif(const std::vector<std::uint8_t>& file);

}  // namespace tilecast::testing
