// Runs one conversion in memory by the whole-picture path or by the streamed
// path, so that tests and the fuzz target can hold the two side by side.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tilecast::testing {

struct ConversionSetup {
  std::string input_name = "art.pcx";  // ending in 6: a DC6 input
  bool transparency = false;
  int transcol = 0;
  std::string picture_format = "pcx";  // what DC6 inputs become
  bool sheet = false;                  // a DC6 input becomes a sprite sheet and its manifest (-sheet)
  std::size_t code_piece = 1 << 20;  // PCX code bytes the streamed path reads at a time
  bool fail_create = false;          // every output file fails to be created...
  std::int64_t fail_after = -1;      // ...or fails once this many bytes are written (-1: never)
};

struct ConversionOutcome {
  std::string console;                   // progress lines, notices and any error report
  std::map<std::string, Bytes> files;    // the files committed, by name
  bool operator==(const ConversionOutcome&) const = default;
};

ConversionOutcome ConvertWholePicture(const std::vector<std::uint8_t>& input, const ConversionSetup& setup);
ConversionOutcome ConvertStreamed(const std::vector<std::uint8_t>& input, const ConversionSetup& setup);
// The streamed path reading the file `file_name` as the program reads its
// inputs (common/file_input.h); `bytes_read` receives what was read from it.
ConversionOutcome ConvertFileStreamed(const std::string& file_name, const ConversionSetup& setup,
                                      std::uint64_t& bytes_read);

}  // namespace tilecast::testing
