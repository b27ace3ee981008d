// The run-code state machine: turns a PCX file's pixel data into the bytes
// of its scan lines, one continuous stream in which a run may cross the end
// of a plane, of a scan line or of a strip. It knows nothing of what the
// bytes mean, and reads the file a piece at a time.
//
// The bulk of the decoding is done 64 code bytes at a time by a block loop
// that has a portable form and, on x86-64 processors with AVX2 or AVX-512,
// vector forms, chosen when the program starts (a TILECAST_SCALAR build
// always takes the portable one). All give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_source.h"
#include "common/bytes.h"

namespace tilecast::pcx {

// A run whose bytes did not all fit the piece they began in.
struct RunCarry {
  std::size_t left = 0;
  std::uint8_t value = 0;
};

// Decodes whole 64-byte blocks of codes at `pos` into `out` from `written`
// on, while the codes lie well inside `end` and the output well inside
// `limit`; leaves `pos` and `written` at a code boundary. Never writes at or
// past out + limit, never reads at or past codes + end.
using DecodeBlocksFunction = void (*)(const std::uint8_t* codes, std::size_t& pos, std::size_t end,
                                      std::uint8_t* out, std::size_t& written, std::size_t limit);
void DecodeBlocksPortable(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                          std::size_t& written, std::size_t limit);
#if defined(__x86_64__) && !defined(TILECAST_SCALAR)
#define TILECAST_HAS_AVX2_BLOCKS 1
void DecodeBlocksAvx2(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                      std::size_t& written, std::size_t limit);  // needs AVX2
void DecodeBlocksAvx512(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                        std::size_t& written, std::size_t limit);  // needs AVX-512 F, BW and VBMI2
#else
#define TILECAST_HAS_AVX2_BLOCKS 0
#endif

// The fastest form this processor runs.
DecodeBlocksFunction DecodeBlocksForThisProcessor();

// Decodes codes[pos, end) into out[0, count): returns the bytes written,
// fewer than `count` only when the codes in hand ran out (then `pos` is at the
// first code not used: a run code whose value byte is missing stays unread).
// A run count of 0 gives nothing.
std::size_t DecodeCodes(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                        std::size_t count, RunCarry& carry, DecodeBlocksFunction blocks);

class ScanLineReader {
 public:
  // Pixel data asked of the input at a time: large enough that system calls
  // cost little, small enough to stay in the processor's cache.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  // Reads from the end of the header to the end of `input`, `piece` bytes
  // at a time (tests cut it finer); `run_length` false takes the bytes as
  // they stand (encoding 0).
  ScanLineReader(ByteSource& input, bool run_length, std::size_t piece = kPiece);

  // Takes the next `count` bytes of the stream into `out`; returns how many,
  // fewer only when the data ends first.
  std::size_t Read(std::uint8_t* out, std::size_t count);

  // Takes the next `consumed` bytes of the stream, keeping the first `kept`
  // of them at `out` and dropping the rest (padding). False when the data
  // ends first; what was kept before that is left at `out`.
  bool ReadLine(std::uint8_t* out, std::size_t kept, std::size_t consumed);

 private:
  // The next piece of the file in hand, keeping what is left of this one; false at the end of the file.
  bool MoreBytes();

  ByteSource& input_;
  bool run_length_;
  std::size_t piece_;
  DecodeBlocksFunction blocks_;
  ByteView bytes_;                 // the pixel data in hand
  std::uint64_t bytes_offset_ = 0;  // file offset of bytes_[0]
  std::size_t pos_ = 0;            // the next byte of bytes_
  RunCarry carry_;
  Bytes dropped_;  // where padding is decoded to
};

}  // namespace tilecast::pcx
