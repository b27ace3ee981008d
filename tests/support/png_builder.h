// PNG files of every kind for the tests, built by hand: any colour type, bit
// depth and interlacing, with chosen PLTE and tRNS chunks, and damage on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/dc6_builder.h"

namespace tilecast::testing {

struct PngRecipe {
  int width = 0;
  int height = 0;
  int colour_type = 3;  // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;  // every channel of every pixel, row-major, each within the bit depth
  ByteList plte;                       // written when not empty: red, green, blue triples
  ByteList trns;                       // written when not empty: the chunk's data as it stands
};

// One chunk: length, type, data, CRC.
ByteList PngChunk(const std::string& type, const ByteList& data);

// The whole file: signature, IHDR, PLTE, tRNS, one IDAT, IEND.
ByteList BuildPng(const PngRecipe& recipe);

// The file without its image data, for assembling damaged files: signature, IHDR, PLTE, tRNS.
ByteList PngHead(const PngRecipe& recipe);

// The zlib stream of the image data alone.
ByteList PngImageData(const PngRecipe& recipe);

}  // namespace tilecast::testing
