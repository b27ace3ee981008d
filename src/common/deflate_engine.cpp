#include "common/deflate_engine.h"
#include "common/processor.h"
#include "common/vector_state.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include <stdexcept>

#ifdef TILECAST_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TILECAST_SCALAR)
#define TILECAST_ADLER_AVX2 1
#include <immintrin.h>
#endif

namespace tilecast::zstream {

#ifdef TILECAST_ADLER_AVX2
namespace {

constexpr std::uint32_t kAdlerModulus = 65521;  // the largest prime below 2^16
// The 32-byte vectors summed before both sums are reduced: 5552 bytes is the
// most after which neither sum, begun below the modulus, can pass 2^32 - 1.
constexpr std::size_t kAdlerVectorsPerRound = 5552 / 32;

__attribute__((target("avx2"))) std::uint32_t AddLanes(__m256i lanes) {
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

// Adler-32 a vector of 32 bytes at a time, each byte's weight in the second
// sum (32 down to 1) applied by multiplying. ISA-L's form adds the bytes into
// the second sum one 16-byte step after another, a chain of additions: this
// one is several times faster. The same sum as zlib's.
__attribute__((target("avx2"))) std::uint32_t Adler32Avx2(std::uint32_t adler, ByteView bytes) {
  std::uint32_t first = adler & 0xFFFF;
  std::uint32_t second = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  const std::uint8_t* at = bytes.data();
  for (std::size_t vectors = bytes.size() / 32; vectors > 0;) {
    const std::size_t round = std::min(vectors, kAdlerVectorsPerRound);
    vectors -= round;
    __m256i firsts = _mm256_setr_epi32(static_cast<int>(first), 0, 0, 0, 0, 0, 0, 0);
    __m256i seconds = _mm256_setr_epi32(static_cast<int>(second), 0, 0, 0, 0, 0, 0, 0);
    __m256i firsts_before = zero;  // the first sum before each vector, added up: 32 times it goes to the second
    for (std::size_t i = 0; i < round; ++i, at += 32) {
      const __m256i vector = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      firsts_before = _mm256_add_epi32(firsts_before, firsts);
      firsts = _mm256_add_epi32(firsts, _mm256_sad_epu8(vector, zero));
      seconds = _mm256_add_epi32(seconds, _mm256_madd_epi16(_mm256_maddubs_epi16(vector, weights), ones));
    }
    seconds = _mm256_add_epi32(seconds, _mm256_slli_epi32(firsts_before, 5));
    first = AddLanes(firsts) % kAdlerModulus;
    second = AddLanes(seconds) % kAdlerModulus;
  }
  // Fewer than 32 bytes are left: neither sum can pass 2^32 - 1 before it is reduced.
  for (const std::uint8_t* end = bytes.data() + bytes.size(); at < end; ++at) {
    first += *at;
    second += first;
  }
  return ((second % kAdlerModulus) << 16) | (first % kAdlerModulus);
}

}  // namespace
#endif

#ifndef TILECAST_HAVE_ISAL
namespace {

// One of zlib's checksums of `bytes`, continued from `sum`: zlib takes at most 4 GiB - 1 a call.
std::uint32_t InZlibPieces(uLong (*checksum)(uLong, const Bytef*, uInt), std::uint32_t sum, ByteView bytes) {
  while (bytes.size() > std::numeric_limits<uInt>::max()) {
    sum = static_cast<std::uint32_t>(checksum(sum, bytes.data(), std::numeric_limits<uInt>::max()));
    bytes = bytes.subspan(std::numeric_limits<uInt>::max());
  }
  return static_cast<std::uint32_t>(checksum(sum, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace
#endif

const std::vector<Engine>& AvailableEngines() {
#ifdef TILECAST_HAVE_ISAL
  static const std::vector<Engine> engines = {Engine::kIsal, Engine::kZlib};
#else
  static const std::vector<Engine> engines = {Engine::kZlib};
#endif
  return engines;
}

const char* EngineName(Engine engine) { return engine == Engine::kIsal ? "ISA-L" : "zlib"; }

std::unique_ptr<Deflater> NewDeflater(Engine engine) {
  return engine == Engine::kIsal ? NewIsalDeflater() : NewZlibDeflater();
}

std::unique_ptr<Inflater> NewInflater(Engine engine) {
  return engine == Engine::kIsal ? NewIsalInflater() : NewZlibInflater();
}

void DeflateBlock(Engine engine, ByteView history, ByteView data, bool last, Bytes& out) {
  if (engine == Engine::kIsal)
    IsalDeflateBlock(history, data, last, out);
  else
    ZlibDeflateBlock(history, data, last, out);
}

void DeflateWhole(Engine engine, ByteView input, Bytes& out) {
  out.clear();
  AppendingSink sink(out);
  (engine == Engine::kIsal ? ThreadIsalDeflater() : ThreadZlibDeflater()).Compress(input, true, sink);
}

std::uint32_t Adler32(std::uint32_t adler, ByteView bytes) {
#ifdef TILECAST_ADLER_AVX2
  // The compiler ends the AVX2 form with vzeroupper itself.
  if (ThisProcessor().avx2) return Adler32Avx2(adler, bytes);
#endif
#ifdef TILECAST_HAVE_ISAL
  // Vector code: many times zlib's speed, the same sum.
  const std::uint32_t sum = isal_adler32(adler, bytes.data(), bytes.size());
  ClearUpperVectorHalves();
  return sum;
#else
  return InZlibPieces(adler32, adler, bytes);
#endif
}

std::uint32_t Adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  // The sum depends on the length only modulo 65521, the largest prime below 2^16.
  constexpr std::uint64_t kModulus = 65521;
  return static_cast<std::uint32_t>(
      adler32_combine(first, second, static_cast<z_off_t>(second_length % kModulus)));
}

std::uint32_t Crc32(std::uint32_t crc, ByteView bytes) {
  // zlib given no buffer starts a new CRC: an empty chunk (IEND) must not pass it one.
  if (bytes.empty()) return crc;
#ifdef TILECAST_HAVE_ISAL
  // Several times zlib's speed (carry-less multiplication); the same CRC.
  const std::uint32_t sum = crc32_gzip_refl(crc, bytes.data(), bytes.size());
  ClearUpperVectorHalves();
  return sum;
#else
  return InZlibPieces(crc32, crc, bytes);
#endif
}

#ifndef TILECAST_HAVE_ISAL
// Never asked for: AvailableEngines does not offer ISA-L in this build.
std::unique_ptr<Deflater> NewIsalDeflater() { throw std::logic_error("this build has no ISA-L"); }
std::unique_ptr<Inflater> NewIsalInflater() { throw std::logic_error("this build has no ISA-L"); }
void IsalDeflateBlock(ByteView, ByteView, bool, Bytes&) { throw std::logic_error("this build has no ISA-L"); }
Deflater& ThreadIsalDeflater() { throw std::logic_error("this build has no ISA-L"); }
#endif

}  // namespace tilecast::zstream
