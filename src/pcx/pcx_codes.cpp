#include "pcx/pcx_codes.h"

#include <algorithm>
#include <cstring>

#include "pcx/pcx_format.h"

#if TILECAST_HAS_AVX2_BLOCKS
#include <immintrin.h>
#endif

namespace tilecast::pcx {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kHalf = 32;
// The most pixels one block can yield (32 runs of 63), and the overshoot of its last store.
constexpr std::size_t kMostPerBlock = kBlock / 2 * kMaxRunLength + kBlock;
// The block loop reads a block and, after a run code, the 64 bytes from the
// code's end, which may reach into the next block: two blocks must be in hand.
constexpr std::size_t kCodeMargin = 2 * kBlock + 1;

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

struct PortableBlockOps {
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
};

#if TILECAST_HAS_AVX2_BLOCKS
struct Avx2BlockOps {
  __attribute__((target("avx2"))) static std::uint64_t RunCodeMask(const std::uint8_t* block) {
    const __m256i flags = _mm256_set1_epi8(static_cast<char>(kRunFlags));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    // Unsigned "at least 192": the larger of the byte and 192 is the byte itself.
    const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, flags), low)));
    const auto high_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, flags), high)));
    return low_bits | (std::uint64_t{high_bits} << 32);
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
};
#endif

// One block whose output, at most kMostPerBlock pixels and one store, needs
// no test against the end of the output. Returns the code bytes used: the
// block, or one more when its last byte is a run code (its value opens the next).
template <class Ops>
[[gnu::always_inline]] inline std::size_t DecodeWholeBlock(const std::uint8_t* block, std::uint8_t* out,
                                                          std::size_t& written_io) {
  std::size_t written = written_io;
  std::uint64_t mask = RunCodesAmong(Ops::RunCodeMask(block));
  std::size_t at = 0;  // the next code inside the block
  while (mask != 0) {
    const auto run = static_cast<std::size_t>(__builtin_ctzll(mask));
    // Stretches and runs are mostly short: half a block is stored first, the rest only when needed.
    Ops::CopyHalf(out + written, block + at);
    if (run - at > kHalf) Ops::CopyHalf(out + written + kHalf, block + at + kHalf);
    written += run - at;
    const std::size_t count = block[run] & kRunCountMask;
    Ops::FillHalf(out + written, block[run + 1]);
    if (count > kHalf) Ops::FillHalf(out + written + kHalf, block[run + 1]);
    written += count;
    at = run + 2;
    mask &= mask - 1;
  }
  if (at < kBlock) {
    Ops::Copy(out + written, block + at);
    written += kBlock - at;
    at = kBlock;
  }
  written_io = written;
  return at;
}

// What makes it fast: one mask per 64 code bytes says where the run codes
// are; a block without any is one 64-byte copy, and in the others each
// stretch of plain bytes is one copy and each run one fill, of 32 bytes when
// that is enough, whose excess the next store overwrites. No test per pixel
// or per code: a block is only begun where its whole output fits, and the
// next run code is found from the mask alone.
template <class Ops>
[[gnu::always_inline]] inline void DecodeBlocksWith(const std::uint8_t* codes, std::size_t& pos_io, std::size_t end,
                                                    std::uint8_t* out, std::size_t& written_io, std::size_t limit) {
  if (end < kCodeMargin || limit < kMostPerBlock) return;
  const std::size_t pos_last = end - kCodeMargin;          // the last block start with two blocks in hand
  const std::size_t written_last = limit - kMostPerBlock;  // the last place a whole block's output fits
  // Locals, not the references: stores to `out` may alias anything.
  std::size_t pos = pos_io;
  std::size_t written = written_io;
  while (pos <= pos_last && written <= written_last) pos += DecodeWholeBlock<Ops>(codes + pos, out, written);
  pos_io = pos;
  written_io = written;
}

// The length of the stretch of plain pixel bytes (below 192) at `from`, at most `limit`.
std::size_t PlainBytes(const std::uint8_t* from, std::size_t limit) {
  std::size_t count = 0;
  for (; count + 8 <= limit; count += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, from + count, 8);
    if (AnyRunFlags(eight)) break;
  }
  while (count < limit && from[count] < kRunFlags) ++count;
  return count;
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
#endif

DecodeBlocksFunction DecodeBlocksForThisProcessor() {
#if TILECAST_HAS_AVX2_BLOCKS
  if (__builtin_cpu_supports("avx2")) return DecodeBlocksAvx2;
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
      const std::size_t plain = PlainBytes(codes + pos, std::min(count - written, end - pos));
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
