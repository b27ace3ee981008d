// The run-code state machine over one continuous stream of scan lines. The
// header is read in pcx_header.cpp, the fast loops are in pcx_rows.cpp.
#include <algorithm>
#include <cstring>

#include "pcx/pcx_codes.h"
#include "pcx/pcx_format.h"
#include "pcx/pcx_rows.h"

namespace tilecast {

pcx::ScanLineReader::ScanLineReader(ByteView file, bool run_length)
    : file_(file), run_length_(run_length), pos_(pcx::header::kSize) {}

bool pcx::ScanLineReader::ReadLine(std::uint8_t* out, std::size_t kept, std::size_t consumed) {
  if (run_length_) return ReadRunLengthLine(out, kept, consumed);
  // Uncompressed: the line must lie whole inside the file.
  if (pos_ > file_.size() || file_.size() - pos_ < consumed) {
    const std::size_t present = pos_ < file_.size() ? std::min(kept, file_.size() - pos_) : 0;
    if (present > 0) std::memcpy(out, file_.data() + pos_, present);
    pos_ = file_.size();
    return false;
  }
  if (kept > 0) std::memcpy(out, file_.data() + pos_, kept);
  pos_ += consumed;
  return true;
}

// Contract: reads only inside the file, writes only the `kept` bytes at
// `out`. A run may cross the end of the line and is carried into the next.
//
// Most of a line goes through the interior decoder; this loop takes the
// line's end, padding, runs that cross lines and the end of the file.
bool pcx::ScanLineReader::ReadRunLengthLine(std::uint8_t* out, std::size_t kept, std::size_t consumed) {
  static const pcx::DecodeRowInteriorFunction decode_interior = pcx::DecodeRowInteriorForThisProcessor();
  const std::uint8_t* const codes = file_.data();
  const std::size_t file_end = file_.size();
  // Locals, not members: stores to the line may alias anything.
  std::size_t pos = pos_;
  std::size_t run_left = run_left_;
  std::uint8_t run_value = run_value_;
  std::size_t column = 0;
  if (run_left == 0) decode_interior(codes, pos, file_end, out, column, kept);
  bool complete = true;
  while (column < consumed) {
    if (run_left > 0) {
      const std::size_t count = std::min(run_left, consumed - column);
      if (column < kept) std::memset(out + column, run_value, std::min(count, kept - column));
      column += count;
      run_left -= count;
      continue;
    }
    // Codes that end before the line is complete: the file is truncated.
    if (pos >= file_end) {
      complete = false;
      break;
    }
    const std::uint8_t code = codes[pos];
    if (code < pcx::kRunFlags) {
      if (column < kept) {
        const std::size_t plain = pcx::PlainCodeBytes(codes + pos, std::min(kept - column, file_end - pos));
        std::memcpy(out + column, codes + pos, plain);
        column += plain;
        pos += plain;
      } else {
        ++column;  // a padding byte
        ++pos;
      }
      continue;
    }
    // A run code without its value byte is a truncated file too.
    if (pos + 1 >= file_end) {
      complete = false;
      break;
    }
    run_left = code & pcx::kRunCountMask;  // a count of 0 gives nothing
    run_value = codes[pos + 1];
    pos += 2;
  }
  pos_ = pos;
  run_left_ = run_left;
  run_value_ = run_value;
  return complete;
}

}  // namespace tilecast
