#include "pcx/pcx_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/processor.h"
#include "pcx/pcx_format.h"
#include "pcx/pcx_rows.h"

#if TILECAST_HAS_AVX2_BLOCKS
#include <immintrin.h>
#endif

namespace tilecast::pcx {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kHalf = 32;
// The most pixels one block can yield (32 runs of 63), and the overshoot of its last store.
constexpr std::size_t kMostPerBlock = kBlock / 2 * kMaxRunLength + kBlock;
// The block loop reads a block and, after a run code, up to two 32-byte
// copies from the code's end: at most 95 bytes from the block's start, which
// may reach into the next block. Two blocks and a byte in hand is ample.
constexpr std::size_t kCodeMargin = 2 * kBlock + 1;
// How far ahead of the block being decoded its codes are fetched into the
// cache (when they are not in it, as for a file in memory).
constexpr std::size_t kReadAhead = 4096;

// Bit k set when byte k of `eight` has both top bits set.
inline unsigned RunCodeBits(std::uint64_t eight) {
  const std::uint64_t flags = ((eight & (eight << 1)) >> 7) & 0x0101010101010101ull;
  return static_cast<unsigned>((flags * 0x0102040810204080ull) >> 56);
}

// Of the bytes flagged as looking like run codes (a block starting at a code),
// the ones that are run codes: in a stretch of flagged bytes, the first is a
// code, the second its value, the third a code, and so on. The stretches that
// start at an even place are found all at once by the carry of one addition.
inline std::uint64_t RunCodesAmong(std::uint64_t flagged) {
  constexpr std::uint64_t kEven = 0x5555555555555555ull;
  const std::uint64_t starts = flagged & ~(flagged << 1);
  const std::uint64_t even_stretches = flagged & ~(flagged + (starts & kEven));
  return flagged & ((even_stretches & kEven) | (~even_stretches & ~kEven));
}

// A byte with its two top bits set that counts one pixel: the escape other
// writers (and this one) put before each pixel of 192 or more.
constexpr std::uint8_t kEscape = 0xC1;

// For each set of bytes dropped from eight (bit k: byte k), where each kept
// byte comes from (byte k of the entry: its place among the eight), the kept
// ones first; and how many are kept.
constexpr std::array<std::uint64_t, 256> BuildKeptOrders() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned dropped = 0; dropped < 256; ++dropped) {
    unsigned kept = 0;
    for (unsigned k = 0; k < 8; ++k)
      if (((dropped >> k) & 1) == 0) table[dropped] |= std::uint64_t{k} << (8 * kept++);
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kKeptOrders = BuildKeptOrders();

// Bit k set when byte k of `eight` is exactly the escape.
inline unsigned EscapeBits(std::uint64_t eight) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t differ = eight ^ (0x0101010101010101ull * kEscape);
  // The top bit of a byte is set exactly where the byte of `differ` is zero.
  const std::uint64_t zero = ~(((differ & kLow7) + kLow7) | differ | kLow7);
  return static_cast<unsigned>((((zero >> 7) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
}

// The bytes [at, end) of a block but those marked in `dropped` (escapes),
// put at out + written. Without any to drop, one or two 32-byte copies; with
// some, eight bytes at a time through a gather chosen by which are dropped.
// Stores reach up to 64 bytes past the bytes kept, which later stores overwrite.
template <class Ops>
[[gnu::always_inline]] inline void PutStretchByGather(const std::uint8_t* block, std::size_t at, std::size_t end,
                                              std::uint64_t dropped, std::uint8_t* out, std::size_t& written) {
  const std::uint64_t below_end = end >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
  if ((dropped & below_end & (~std::uint64_t{0} << at)) == 0) {
    Ops::CopyHalf(out + written, block + at);
    if (end - at > kHalf) Ops::CopyHalf(out + written + kHalf, block + at + kHalf);
    written += end - at;
    return;
  }
  for (std::size_t place = at; place < end; place += 8) {
    const std::size_t valid = std::min<std::size_t>(8, end - place);
    const auto marked = static_cast<unsigned>((dropped >> place) & 0xFF & ((1u << valid) - 1));
    Ops::Gather(out + written, block + place, kKeptOrders[marked]);
    written += valid - static_cast<std::size_t>(std::popcount(marked));
  }
}

// A run of `count` (at most 63) bytes of `value` at out + written, in one or
// two 32-byte stores; the excess is overwritten later.
template <class Ops>
[[gnu::always_inline]] inline void FillRunByHalves(std::size_t count, std::uint8_t value, std::uint8_t* out,
                                                   std::size_t& written) {
  Ops::FillHalf(out + written, value);
  if (count > kHalf) Ops::FillHalf(out + written + kHalf, value);
  written += count;
}

// The 32 runs whose codes are at codes[0], codes[2], ... codes[62], one after another.
template <class Ops>
[[gnu::always_inline]] inline void FillEachRun(const std::uint8_t* codes, std::uint8_t* out, std::size_t& written) {
  for (std::size_t k = 0; k < kBlock; k += 2) Ops::FillRun(codes[k] & kRunCountMask, codes[k + 1], out, written);
}

struct PortableBlockOps {
  static std::uint64_t EscapeMask(const std::uint8_t* block) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      std::uint64_t eight;
      std::memcpy(&eight, block + 8 * k, 8);
      mask |= std::uint64_t{EscapeBits(eight)} << (8 * k);
    }
    return mask;
  }
  // Byte k of `order` names the byte of `from` that goes to to[k], for k = 0..7.
  static void Gather(std::uint8_t* to, const std::uint8_t* from, std::uint64_t order) {
    std::uint8_t gathered[8];
    for (int k = 0; k < 8; ++k) gathered[k] = from[(order >> (8 * k)) & 0xFF];
    std::memcpy(to, gathered, 8);
  }
  static std::uint64_t RunCodeMask(const std::uint8_t* block) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      std::uint64_t eight;
      std::memcpy(&eight, block + 8 * k, 8);
      mask |= std::uint64_t{RunCodeBits(eight)} << (8 * k);
    }
    return mask;
  }
  static void Copy(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, kBlock); }
  static void CopyHalf(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, kHalf); }
  static void FillHalf(std::uint8_t* to, std::uint8_t value) { std::memset(to, value, kHalf); }
  // Runs of two are filled like longer ones: none is folded into a stretch.
  static std::uint64_t PairCodes(const std::uint8_t*, std::uint64_t) { return 0; }
  static void PutStretch(const std::uint8_t* block, std::size_t at, std::size_t end, std::uint64_t dropped,
                         std::uint64_t /*pairs: none*/, std::uint8_t* out, std::size_t& written) {
    PutStretchByGather<PortableBlockOps>(block, at, end, dropped, out, written);
  }
  static void FillRun(std::size_t count, std::uint8_t value, std::uint8_t* out, std::size_t& written) {
    FillRunByHalves<PortableBlockOps>(count, value, out, written);
  }
  static void FillRuns(const std::uint8_t* codes, std::uint8_t* out, std::size_t& written) {
    FillEachRun<PortableBlockOps>(codes, out, written);
  }
};

#if TILECAST_HAS_AVX2_BLOCKS
struct Avx2BlockOps {
  __attribute__((target("avx2"))) static std::uint64_t RunCodeMask(const std::uint8_t* block) {
    const __m256i flags = _mm256_set1_epi8(static_cast<char>(kRunFlags));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    // Unsigned "at least 192": the larger of the byte and 192 is the byte itself.
    const auto low_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, flags), low)));
    const auto high_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, flags), high)));
    return low_bits | (std::uint64_t{high_bits} << 32);
  }
  __attribute__((target("avx2"))) static std::uint64_t EscapeMask(const std::uint8_t* block) {
    const __m256i escape = _mm256_set1_epi8(static_cast<char>(kEscape));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, escape)));
    const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, escape)));
    return low_bits | (std::uint64_t{high_bits} << 32);
  }
  __attribute__((target("avx2"))) static void Gather(std::uint8_t* to, const std::uint8_t* from, std::uint64_t order) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i places = _mm_cvtsi64_si128(static_cast<long long>(order));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, places));
  }
  __attribute__((target("avx2"))) static void Copy(std::uint8_t* to, const std::uint8_t* from) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
  }
  __attribute__((target("avx2"))) static void Fill(std::uint8_t* to, std::uint8_t value) {
    const __m256i repeated = _mm256_set1_epi8(static_cast<char>(value));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), repeated);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), repeated);
  }
  __attribute__((target("avx2"))) static void CopyHalf(std::uint8_t* to, const std::uint8_t* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
  __attribute__((target("avx2"))) static void FillHalf(std::uint8_t* to, std::uint8_t value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_set1_epi8(static_cast<char>(value)));
  }
  static std::uint64_t PairCodes(const std::uint8_t*, std::uint64_t) { return 0; }  // as in the portable form
  __attribute__((target("avx2"))) static void PutStretch(const std::uint8_t* block, std::size_t at, std::size_t end,
                                                         std::uint64_t dropped, std::uint64_t /*pairs: none*/,
                                                         std::uint8_t* out, std::size_t& written) {
    PutStretchByGather<Avx2BlockOps>(block, at, end, dropped, out, written);
  }
  __attribute__((target("avx2"))) static void FillRun(std::size_t count, std::uint8_t value, std::uint8_t* out,
                                                      std::size_t& written) {
    FillRunByHalves<Avx2BlockOps>(count, value, out, written);
  }
  __attribute__((target("avx2"))) static void FillRuns(const std::uint8_t* codes, std::uint8_t* out,
                                                       std::size_t& written) {
    FillEachRun<Avx2BlockOps>(codes, out, written);
  }
};

// 512-bit vectors: the whole block is one register, its masks one compare
// each, a stretch with its escapes dropped one byte compress, and every copy
// or run one 64-byte store, so that no stretch or run takes a branch of its own.
#define TILECAST_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
struct Avx512BlockOps {
  __attribute__((target(TILECAST_AVX512_TARGET))) static std::uint64_t RunCodeMask(const std::uint8_t* block) {
    return _mm512_cmpge_epu8_mask(_mm512_loadu_si512(block), _mm512_set1_epi8(static_cast<char>(kRunFlags)));
  }
  __attribute__((target(TILECAST_AVX512_TARGET))) static std::uint64_t EscapeMask(const std::uint8_t* block) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block), _mm512_set1_epi8(static_cast<char>(kEscape)));
  }
  __attribute__((target(TILECAST_AVX512_TARGET))) static void Copy(std::uint8_t* to, const std::uint8_t* from) {
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
  }
  // The run codes of two pixels (in their pairs, the last place but one
  // at most): each is folded into the stretch around it, its value taking
  // the code's place, so that it breaks no stretch.
  __attribute__((target(TILECAST_AVX512_TARGET))) static std::uint64_t PairCodes(const std::uint8_t* block,
                                                                                std::uint64_t runs) {
    constexpr std::uint64_t kLast = std::uint64_t{1} << 63;
    const std::uint64_t pair_codes =
        _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block), _mm512_set1_epi8(static_cast<char>(kRunFlags | 2)));
    return runs & pair_codes & ~kLast;
  }
  // The bytes [at, end) of the block but those marked in `dropped`, with the
  // codes marked in `pairs` replaced by the byte after them, packed together;
  // the one store reaches up to 64 bytes past them.
  __attribute__((target(TILECAST_AVX512_TARGET))) static void PutStretch(const std::uint8_t* block, std::size_t at,
                                                                         std::size_t end, std::uint64_t dropped,
                                                                         std::uint64_t pairs, std::uint8_t* out,
                                                                         std::size_t& written) {
    // Bits [at, end): `at` is below 64 and `end` at most 64, so no shift reaches 64.
    const std::uint64_t from_at = ~std::uint64_t{0} << at;
    const std::uint64_t below_end = end >= kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    const std::uint64_t kept = from_at & below_end & ~dropped;
    // No pair code is in the last place, so its value lies inside the block.
    const __m512i bytes = _mm512_mask_loadu_epi8(_mm512_loadu_si512(block), pairs, block + 1);
    _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(kept, bytes));
    written += static_cast<std::size_t>(std::popcount(kept));
  }
  __attribute__((target(TILECAST_AVX512_TARGET))) static void FillRun(std::size_t count, std::uint8_t value,
                                                                      std::uint8_t* out, std::size_t& written) {
    _mm512_storeu_si512(out + written, _mm512_set1_epi8(static_cast<char>(value)));
    written += count;
  }
  // Where none of the 32 runs is longer than 32 pixels (gradients), each is
  // one 32-byte store, which crosses a cache line half as often as a 64-byte one.
  __attribute__((target(TILECAST_AVX512_TARGET))) static void FillRuns(const std::uint8_t* codes, std::uint8_t* out,
                                                                       std::size_t& written) {
    constexpr std::uint64_t kCodePlaces = 0x5555555555555555ull;
    const std::uint64_t short_runs =
        _mm512_cmple_epu8_mask(_mm512_loadu_si512(codes), _mm512_set1_epi8(static_cast<char>(kRunFlags | kHalf)));
    if ((short_runs & kCodePlaces) != kCodePlaces) {
      FillEachRun<Avx512BlockOps>(codes, out, written);
      return;
    }
    for (std::size_t k = 0; k < kBlock; k += 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), _mm256_set1_epi8(static_cast<char>(codes[k + 1])));
      written += codes[k] & kRunCountMask;
    }
  }
};
#endif

// The places of a block's bytes whose place is even.
constexpr std::uint64_t kEvenPlaces = 0x5555555555555555ull;

// What a block's last code leaves to the next block's first byte.
enum Carried : std::uint64_t {
  kNothing = 0,
  kRunValue = 1,     // the value of a run put out already: skipped
  kEscapedPixel = 2  // the value of an escape: a pixel like the plain bytes after it
};

// One block whose output, at most kMostPerBlock pixels and one store, needs
// no test against the end of the output. `carried` says what the block's
// first byte is; returns what its own last byte leaves to the next block (a
// run code there is put out here, its value read from the next block).
// Escapes (runs of one pixel, most of the runs in a natural picture) are
// dropped from the stretches of plain bytes they stand in; only longer runs
// break a stretch and are filled.
template <class Ops>
[[gnu::always_inline]] inline std::uint64_t DecodeWholeBlock(const std::uint8_t* block, std::uint64_t carried,
                                                             std::uint8_t* out, std::size_t& written) {
  const std::uint64_t flagged = Ops::RunCodeMask(block);
  // Both readings of the block, from its first byte and from its second, are
  // made before the carry is known, which only picks one.
  const std::uint64_t runs_from_first = RunCodesAmong(flagged);
  const std::uint64_t runs_from_second = RunCodesAmong(flagged & ~std::uint64_t{1});
  const std::uint64_t runs = carried != kNothing ? runs_from_second : runs_from_first;
  const std::uint64_t skipped = carried & kRunValue;  // 1 when the first byte is skipped
  if ((runs | skipped) == 0) {
    Ops::Copy(out + written, block);
    written += kBlock;
    return kNothing;
  }
  const std::uint64_t escapes = runs & Ops::EscapeMask(block);
  const std::uint64_t pairs = Ops::PairCodes(block, runs);
  std::uint64_t longer = runs & ~escapes & ~pairs;
  std::size_t at = static_cast<std::size_t>(skipped);  // the next code inside the block
  // Every code a run of more than one (flat areas, gradients): the fills one after another.
  if (longer == kEvenPlaces << at) {
    Ops::FillRuns(block + at, out, written);
    return at != 0 ? kRunValue : kNothing;
  }
  while (longer != 0) {
    const auto run = static_cast<std::size_t>(std::countr_zero(longer));
    longer &= longer - 1;
    // Runs side by side (gradients, flat areas) have no stretch between them: no store for it.
    if (run > at) Ops::PutStretch(block, at, run, escapes, pairs, out, written);
    Ops::FillRun(block[run] & kRunCountMask, block[run + 1], out, written);
    at = run + 2;
  }
  if (at < kBlock) Ops::PutStretch(block, at, kBlock, escapes, pairs, out, written);
  if ((runs >> 63) == 0) return kNothing;
  return (escapes >> 63) != 0 ? kEscapedPixel : kRunValue;
}

// What makes it fast: one mask per 64 code bytes says where the run codes
// are; a block without any is one 64-byte copy, and in the others each
// stretch of plain bytes is one copy and each run one fill, of 32 bytes when
// that is enough, whose excess the next store overwrites. No test per pixel
// or per code: a block is only begun where its whole output fits, and the
// next run code is found from the mask alone. Blocks follow each other every
// 64 bytes, whatever their codes, so that the next block's bytes are read
// before this one is decoded; a run code in a block's last place carries
// into the next one bit that says its first byte is taken.
template <class Ops>
[[gnu::always_inline]] inline void DecodeBlocksWith(const std::uint8_t* codes, std::size_t& pos_io, std::size_t end,
                                                    std::uint8_t* out, std::size_t& written_io, std::size_t limit) {
  if (end < kCodeMargin || limit < kMostPerBlock) return;
  const std::size_t pos_last = end - kCodeMargin;          // the last block start with two blocks in hand
  const std::size_t written_last = limit - kMostPerBlock;  // the last place a whole block's output fits
  // Locals, not the references: stores to `out` may alias anything.
  std::size_t pos = pos_io;
  std::size_t written = written_io;
  std::uint64_t carried = kNothing;
  while (pos <= pos_last && written <= written_last) {
    // The codes a few blocks on are asked for now, inside those in hand.
    __builtin_prefetch(codes + std::min(pos + kReadAhead, end - 1));
    carried = DecodeWholeBlock<Ops>(codes + pos, carried, out, written);
    pos += kBlock;
  }
  // A run's carried value is used already: the next code follows it. An
  // escape whose pixel is not out yet is read again as the next code.
  pos_io = carried == kRunValue ? pos + 1 : carried == kEscapedPixel ? pos - 1 : pos;
  written_io = written;
}

}  // namespace

void DecodeBlocksPortable(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                          std::size_t& written, std::size_t limit) {
  DecodeBlocksWith<PortableBlockOps>(codes, pos, end, out, written, limit);
}

#if TILECAST_HAS_AVX2_BLOCKS
__attribute__((target("avx2"))) void DecodeBlocksAvx2(const std::uint8_t* codes, std::size_t& pos, std::size_t end,
                                                      std::uint8_t* out, std::size_t& written, std::size_t limit) {
  DecodeBlocksWith<Avx2BlockOps>(codes, pos, end, out, written, limit);
}

__attribute__((target(TILECAST_AVX512_TARGET))) void DecodeBlocksAvx512(const std::uint8_t* codes, std::size_t& pos,
                                                                        std::size_t end, std::uint8_t* out,
                                                                        std::size_t& written, std::size_t limit) {
  DecodeBlocksWith<Avx512BlockOps>(codes, pos, end, out, written, limit);
}
#endif

DecodeBlocksFunction DecodeBlocksForThisProcessor() {
#if TILECAST_HAS_AVX2_BLOCKS
  if (ThisProcessor().avx512) return DecodeBlocksAvx512;
  if (ThisProcessor().avx2) return DecodeBlocksAvx2;
#endif
  return DecodeBlocksPortable;
}

// Contract: reads only codes[pos, end), writes only out[0, count).
// The block loop takes the bulk; this loop takes a carried run, the last
// codes in hand and the last pixels of the piece, one code at a time.
std::size_t DecodeCodes(const std::uint8_t* codes, std::size_t& pos, std::size_t end, std::uint8_t* out,
                        std::size_t count, RunCarry& carry, DecodeBlocksFunction blocks) {
  std::size_t written = 0;
  bool blocks_tried = false;
  while (written < count) {
    if (carry.left > 0) {
      const std::size_t take = std::min(carry.left, count - written);
      std::memset(out + written, carry.value, take);
      written += take;
      carry.left -= take;
      continue;
    }
    if (!blocks_tried) {
      blocks(codes, pos, end, out, written, count);
      blocks_tried = true;
      continue;
    }
    // The codes in hand are used up.
    if (pos >= end) break;
    const std::uint8_t code = codes[pos];
    if (code < kRunFlags) {
      const std::size_t plain = PlainCodeBytes(codes + pos, std::min(count - written, end - pos));
      std::memcpy(out + written, codes + pos, plain);
      written += plain;
      pos += plain;
      continue;
    }
    // A run code whose value byte is not in hand yet.
    if (pos + 1 >= end) break;
    carry.left = code & kRunCountMask;
    carry.value = codes[pos + 1];
    pos += 2;
  }
  return written;
}

}  // namespace tilecast::pcx
