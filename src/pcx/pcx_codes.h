// The run-code state machine: turns a PCX file's pixel data into the bytes
// of its scan lines, one continuous stream in which a run may cross the end
// of a plane or of a scan line. It knows nothing of what the bytes mean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace tilecast::pcx {

class ScanLineReader {
 public:
  // Reads from the end of the header to the end of `file`; `run_length`
  // false takes the bytes as they stand (encoding 0).
  ScanLineReader(ByteView file, bool run_length);

  // Takes the next `consumed` bytes of the stream, keeping the first `kept`
  // of them at `out` and dropping the rest (padding). False when the data
  // ends first; what was kept before that is left at `out`.
  bool ReadLine(std::uint8_t* out, std::size_t kept, std::size_t consumed);

 private:
  bool ReadRunLengthLine(std::uint8_t* out, std::size_t kept, std::size_t consumed);

  ByteView file_;
  bool run_length_;
  std::size_t pos_;
  std::size_t run_left_ = 0;  // bytes of a run still to be given, carried across lines
  std::uint8_t run_value_ = 0;
};

}  // namespace tilecast::pcx
