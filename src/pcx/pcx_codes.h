// The PCX run-code stream decoder: codes in, pixels out, in pieces of any
// size, a run that passes the end of one piece carried into the next.
//
// The bulk of the work is done 64 code bytes at a time by a block loop that
// has a portable form and, on x86-64 processors with AVX2, a vector form,
// chosen when the program starts (a TILECAST_SCALAR build always takes the
// portable one). Both give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilecast::pcx {

// A run whose pixels did not all fit the piece they began in.
struct RunCarry {
  std::size_t left = 0;
  std::uint8_t value = 0;
};

// Decodes whole 64-byte blocks of codes at `pos` into `out` from `written`
// on, while the codes lie well inside `end` and the pixels well inside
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
#else
#define TILECAST_HAS_AVX2_BLOCKS 0
#endif

// The fastest form this processor runs.
DecodeBlocksFunction DecodeBlocksForThisProcessor();

// Decodes codes[pos, end) into out[0, count): returns the pixels written,
// fewer than `count` only when the codes in hand ran out (then `pos` is at the
// first code not used: a run code whose value byte is missing stays unread).
// A run count of 0 writes nothing.
std::size_t DecodeCodes(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                        std::size_t count, RunCarry& carry, DecodeBlocksFunction blocks);

}  // namespace tilecast::pcx
