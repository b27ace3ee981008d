// The inner loops of the PCX writer and reader, each in a portable form and,
// where the processor has SSSE3's byte shuffle, a faster one. Both forms give
// the same results. Building with TILECAST_SCALAR leaves the faster forms out,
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
#endif

// The fastest of them that this processor runs.
EncodeRowFunction EncodeRowForThisProcessor();

// Room that the interior decoder keeps free at the end of a row: one pending
// pixel, four whole runs and one eight-byte store, so that it needs no bounds
// test per code.
inline constexpr std::size_t kInteriorMargin = 1 + 4 * kMaxRunLength + 8;
// Code bytes the interior decoder keeps unread at the end of the file.
inline constexpr std::size_t kInteriorTail = 16;

// Each decodes codes into `row` from `column` on and leaves `pos` and `column`
// at a code boundary; the reader's careful loop does the rest.
//
// Precondition: `pos` is at a code boundary (no run is pending), `column` <=
// `width`, `row` holds `width` bytes and `codes` holds `file_end` bytes. It
// then decodes only while `column` < `width` - kInteriorMargin and `pos` <
// `file_end` - kInteriorTail, so every store stays inside the row and every
// load inside the codes; below either margin it returns at once, unchanged.
// Pixels between the returned `column` and the end of the row may have been
// overwritten (a short run is stored as eight bytes): the caller writes them.
using DecodeRowInteriorFunction = void (*)(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end,
                                           std::uint8_t* row, std::size_t& column, std::size_t width);
void DecodeRowInteriorPortable(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end, std::uint8_t* row,
                               std::size_t& column, std::size_t width);
#if TILECAST_HAS_BYTE_SHUFFLE
void DecodeRowInteriorShuffled(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end, std::uint8_t* row,
                               std::size_t& column, std::size_t width);  // needs SSSE3
#endif

DecodeRowInteriorFunction DecodeRowInteriorForThisProcessor();

// The length of the stretch of plain pixel codes (bytes below 192) at `from`, at most `limit`.
std::size_t PlainCodeBytes(const std::uint8_t* from, std::size_t limit);

}  // namespace tilecast::pcx
