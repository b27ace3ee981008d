// The inner loops of the PCX writer and reader, each in a portable form and,
// where the processor has SSSE3's byte shuffle, a faster one. Both forms give
// the same results.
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
#endif

// The fastest of them that this processor runs.
EncodeRowFunction EncodeRowForThisProcessor();

// Each decodes codes into `row` from `column` on, while a whole run still fits
// well inside the row and the codes are well inside the file, and leaves `pos`
// and `column` at a code boundary; the reader's careful loop does the rest.
using DecodeRowInteriorFunction = void (*)(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end,
                                           std::uint8_t* row, std::size_t& column, std::size_t width);
void DecodeRowInteriorPortable(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end, std::uint8_t* row,
                               std::size_t& column, std::size_t width);
#if TILECAST_HAS_BYTE_SHUFFLE
void DecodeRowInteriorShuffled(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end, std::uint8_t* row,
                               std::size_t& column, std::size_t width);  // needs SSSE3
#endif

DecodeRowInteriorFunction DecodeRowInteriorForThisProcessor();

}  // namespace tilecast::pcx
