// The inner loop of the PCX writer, in a portable form and,
// where the processor has SSSE3's byte shuffle or AVX2, faster ones. Both forms give
// the same results. (The reader's loops are in pcx_codes.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TILECAST_HAS_BYTE_SHUFFLE 1
#include <immintrin.h>
#else
#define TILECAST_HAS_BYTE_SHUFFLE 0
#endif

namespace tilecast::pcx {

// Each puts the codes of `width` pixels at `out`, which has room for two
// bytes a pixel, and returns the end of what it wrote.
using EncodeRowFunction = std::uint8_t* (*)(const std::uint8_t* row, int width, std::uint8_t* out);
std::uint8_t* EncodeRowPortable(const std::uint8_t* row, int width, std::uint8_t* out);
#if TILECAST_HAS_BYTE_SHUFFLE
std::uint8_t* EncodeRowShuffled(const std::uint8_t* row, int width, std::uint8_t* out);  // needs SSSE3
std::uint8_t* EncodeRowAvx2(const std::uint8_t* row, int width, std::uint8_t* out);      // needs AVX2
#endif

// The fastest of them that this processor runs.
EncodeRowFunction EncodeRowForThisProcessor();


}  // namespace tilecast::pcx
