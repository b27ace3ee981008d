// The fast row loops of the PCX writer, with their portable forms beside
// them (the reader's block loop is in pcx_codes.cpp). Each word-at-a-time loop reads eight bytes as one 64-bit word
// and takes byte k of the data as bits 8k..8k+7 of the word.
#include "pcx/pcx_rows.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/processor.h"

#if TILECAST_HAS_BYTE_SHUFFLE
#include <immintrin.h>
#endif

static_assert(std::endian::native == std::endian::little,
              "the row loops take the first of eight bytes as the low byte of a word");

namespace tilecast {
namespace {

// A pixel's code: the value, after an escape when it is 192 or more.
inline std::uint8_t* PutPixelCode(std::uint8_t value, std::uint8_t* out) {
  const std::size_t escaped = value >= pcx::kRunFlags ? 1 : 0;
  out[0] = pcx::kSingleRun;
  out[escaped] = value;
  return out + 1 + escaped;
}

#if TILECAST_HAS_BYTE_SHUFFLE
// For each set of escaped pixels among eight: where each output byte comes
// from (pixel 0..7, or lane 8, which holds the escape byte), and how many there are.
struct EscapeShuffle {
  std::uint8_t order[16] = {};
  std::uint8_t length = 0;
};

constexpr std::array<EscapeShuffle, 256> BuildEscapeShuffles() {
  std::array<EscapeShuffle, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    EscapeShuffle& entry = table[mask];
    for (unsigned pixel = 0; pixel < 8; ++pixel) {
      if (((mask >> pixel) & 1) != 0) entry.order[entry.length++] = 8;
      entry.order[entry.length++] = static_cast<std::uint8_t>(pixel);
    }
  }
  return table;
}

constexpr std::array<EscapeShuffle, 256> kEscapeShuffles = BuildEscapeShuffles();
#endif

}  // namespace

// What makes it fast: a group of eight pixels without values of 192 or more
// is copied whole, and the others are escaped without branches (the escape
// byte is always stored, and kept only when the pointer moves past it).
std::uint8_t* pcx::EncodeRowPortable(const std::uint8_t* row, int width, std::uint8_t* out) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, row + x, 8);
    if (!pcx::AnyRunFlags(eight)) {
      std::memcpy(out, &eight, 8);
      out += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i) out = PutPixelCode(row[x + i], out);
  }
  for (; x < width; ++x) out = PutPixelCode(row[x], out);
  return out;
}

#if TILECAST_HAS_BYTE_SHUFFLE
// What makes it fast: eight pixels at a time, the escapes inserted by one
// byte shuffle chosen by which of the pixels need one.
__attribute__((target("ssse3"))) std::uint8_t* pcx::EncodeRowShuffled(const std::uint8_t* row, int width,
                                                                      std::uint8_t* out) {
  const __m128i escape_from = _mm_set1_epi8(static_cast<char>(pcx::kRunFlags));
  const __m128i escape_byte = _mm_set1_epi8(static_cast<char>(pcx::kSingleRun));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
    // Unsigned "at least 192": the larger of the pixel and 192 is the pixel itself.
    const __m128i escaped = _mm_cmpeq_epi8(_mm_max_epu8(pixels, escape_from), pixels);
    const EscapeShuffle& entry = kEscapeShuffles[static_cast<unsigned>(_mm_movemask_epi8(escaped)) & 0xFF];
    const __m128i sources = _mm_unpacklo_epi64(pixels, escape_byte);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.order));
    // At most 16 bytes for 8 pixels: inside the two bytes a pixel that the caller provides.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(sources, order));
    out += entry.length;
  }
  for (; x < width; ++x) out = PutPixelCode(row[x], out);
  return out;
}

// Eight pixels at `row` with their escapes, by the byte shuffle of EncodeRowShuffled.
__attribute__((target("avx2"))) inline std::uint8_t* EscapeEight(const std::uint8_t* row, unsigned escaped,
                                                                 std::uint8_t* out) {
  const EscapeShuffle& entry = kEscapeShuffles[escaped & 0xFF];
  const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
  const __m128i sources = _mm_unpacklo_epi64(pixels, _mm_set1_epi8(static_cast<char>(pcx::kSingleRun)));
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.order));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(sources, order));
  return out + entry.length;
}

// What makes it faster still: 32 pixels are tested at once, and a group with
// no pixel of 192 or more (flat and dark areas) is one copy; the others go
// eight at a time through the byte shuffle.
__attribute__((target("avx2"))) std::uint8_t* pcx::EncodeRowAvx2(const std::uint8_t* row, int width,
                                                                 std::uint8_t* out) {
  const __m256i escape_from = _mm256_set1_epi8(static_cast<char>(pcx::kRunFlags));
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const auto escaped = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(pixels, escape_from), pixels)));
    if (escaped == 0) {
      // 32 bytes for 32 pixels: inside the two bytes a pixel that the caller provides.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
      out += 32;
      continue;
    }
    for (int group = 0; group < 4; ++group) out = EscapeEight(row + x + 8 * group, escaped >> (8 * group), out);
  }
  return EncodeRowShuffled(row + x, width - x, out);
}

#define TILECAST_AVX512_ROW_TARGET "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"

// 32 pixels whose set bits in `escaped` need an escape, spread by one byte
// expand over at most 64 bytes: pixel i lands after the escapes of pixels 0..i.
// The places of the pixels come from interleaving a slot for each escape
// before its pixel (bits 2i and 2i+1), then dropping the slots not used.
__attribute__((target(TILECAST_AVX512_ROW_TARGET))) inline std::uint8_t* EscapeThirtyTwo(__m512i pixels,
                                                                                        std::uint32_t escaped,
                                                                                        std::uint8_t* out) {
  constexpr std::uint64_t kPixelSlots = 0xAAAAAAAAAAAAAAAAull;
  const std::uint64_t used = kPixelSlots | _pdep_u64(escaped, ~kPixelSlots);
  const std::uint64_t pixel_places = _pext_u64(kPixelSlots, used);
  const __m512i escapes = _mm512_set1_epi8(static_cast<char>(pcx::kSingleRun));
  // 64 bytes for 32 pixels: inside the two bytes a pixel that the caller provides.
  _mm512_storeu_si512(out, _mm512_mask_expand_epi8(escapes, pixel_places, pixels));
  return out + 32 + std::popcount(escaped);
}

// What makes it fastest: 64 pixels are tested at once and, where none needs
// an escape, copied in one store; otherwise each half of them is spread
// around its escapes by one byte expand, without a table or a branch.
__attribute__((target(TILECAST_AVX512_ROW_TARGET))) std::uint8_t* pcx::EncodeRowAvx512(const std::uint8_t* row,
                                                                                      int width, std::uint8_t* out) {
  const __m512i escape_from = _mm512_set1_epi8(static_cast<char>(pcx::kRunFlags));
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m512i pixels = _mm512_loadu_si512(row + x);
    const std::uint64_t escaped = _mm512_cmpge_epu8_mask(pixels, escape_from);
    if (escaped == 0) {
      // 64 bytes for 64 pixels: inside the two bytes a pixel that the caller provides.
      _mm512_storeu_si512(out, pixels);
      out += 64;
      continue;
    }
    out = EscapeThirtyTwo(pixels, static_cast<std::uint32_t>(escaped), out);
    // The second half read again on its own, as the low half of a register.
    const __m512i second_half = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, row + x + 32);
    out = EscapeThirtyTwo(second_half, static_cast<std::uint32_t>(escaped >> 32), out);
  }
  return EncodeRowAvx2(row + x, width - x, out);
}
#endif

pcx::EncodeRowFunction pcx::EncodeRowForThisProcessor() {
#if TILECAST_HAS_BYTE_SHUFFLE
  if (ThisProcessor().avx512) return EncodeRowAvx512;
  if (ThisProcessor().avx2) return EncodeRowAvx2;
  if (ThisProcessor().ssse3) return EncodeRowShuffled;
#endif
  return EncodeRowPortable;
}

// Eight bytes at a time until one of them is a run code.
std::size_t pcx::PlainCodeBytes(const std::uint8_t* from, std::size_t limit) {
  std::size_t count = 0;
  for (; count + 8 <= limit; count += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, from + count, 8);
    if (pcx::AnyRunFlags(eight)) break;
  }
  while (count < limit && from[count] < pcx::kRunFlags) ++count;
  return count;
}

}  // namespace tilecast
