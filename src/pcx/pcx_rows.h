// The inner loops of the PCX writer, in a portable form and, where the
// processor has SSSE3's byte shuffle, AVX2 or AVX-512, faster ones (the
// reader's are in pcx_codes.h). Every form gives the same results. Building with TILECAST_SCALAR leaves the faster forms out,
// so that everything runs on the portable ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcx/pcx_format.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TILECAST_SCALAR)
#define TILECAST_HAS_BYTE_SHUFFLE 1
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
std::uint8_t* EncodeRowAvx512(const std::uint8_t* row, int width, std::uint8_t* out);    // needs AVX-512 F, BW, VBMI2
#endif

// The fastest of them that this processor runs.
EncodeRowFunction EncodeRowForThisProcessor();

// The length of the stretch of plain pixel codes (bytes below 192) at `from`, at most `limit`.
std::size_t PlainCodeBytes(const std::uint8_t* from, std::size_t limit);

}  // namespace tilecast::pcx
