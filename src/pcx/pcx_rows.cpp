// The fast row loops of the PCX writer and reader, with their portable forms
// beside them. Each word-at-a-time loop reads eight bytes as one 64-bit word
// and takes byte k of the data as bits 8k..8k+7 of the word.
#include "pcx/pcx_rows.h"

#include <array>
#include <bit>
#include <cstring>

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
#endif

pcx::EncodeRowFunction pcx::EncodeRowForThisProcessor() {
#if TILECAST_HAS_BYTE_SHUFFLE
  if (__builtin_cpu_supports("ssse3")) return EncodeRowShuffled;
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

namespace {

// How eight code bytes parse when every run among them is a single escaped
// pixel (C1 v), looked up by whether the first byte is the value of a run
// code that ended the chunk before, and by which bytes look like run codes.
struct ChunkParse {
  std::uint64_t sources = 0;     // byte k: the code byte that pixel k is taken from
  std::uint64_t run_codes = 0;   // 0xFF over each run code, which must be C1 for this parse
  std::uint8_t pixels = 0;       // pixels the chunk yields
  std::uint8_t ends_in_run = 0;  // 1 when the last byte is a run code whose value opens the next chunk
};

constexpr std::array<ChunkParse, 512> BuildChunkParses() {
  std::array<ChunkParse, 512> table{};
  for (unsigned entry = 0; entry < 512; ++entry) {
    const unsigned mask = entry & 0xFF;
    ChunkParse& parse = table[entry];
    unsigned at = 0;
    auto take = [&parse](unsigned source) {
      parse.sources |= std::uint64_t{source} << (8 * parse.pixels);
      ++parse.pixels;
    };
    if (entry >= 256) take(at++);  // the value of the run code before the chunk
    while (at < 8) {
      if (((mask >> at) & 1) == 0) {
        take(at++);
        continue;
      }
      parse.run_codes |= std::uint64_t{0xFF} << (8 * at);
      if (at == 7) {
        parse.ends_in_run = 1;
        break;
      }
      take(at + 1);
      at += 2;
    }
  }
  return table;
}

constexpr std::array<ChunkParse, 512> kChunkParses = BuildChunkParses();

// Bit k set when byte k of `eight` is 192 or more (a run code where a code starts).
inline unsigned RunCodeMask(std::uint64_t eight) {
  const std::uint64_t flags = ((eight & (eight << 1)) >> 7) & 0x0101010101010101ull;
  return static_cast<unsigned>((flags * 0x0102040810204080ull) >> 56);
}

// Up to four codes, one at a time: the path for runs longer than one pixel.
// A short run is one eight-byte store whose excess later codes overwrite.
inline void DecodeFourCodes(const std::uint8_t* codes, std::size_t& pos, std::uint8_t* row, std::size_t& column) {
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t code = codes[pos];
    const std::size_t is_run = code >= pcx::kRunFlags ? 1 : 0;
    const std::size_t count = is_run != 0 ? (code & pcx::kRunCountMask) : 1;
    const std::uint8_t value = codes[pos + is_run];
    pos += 1 + is_run;
    if (count <= 8) {
      const std::uint64_t repeated = 0x0101010101010101ull * value;
      std::memcpy(row + column, &repeated, 8);
    } else {
      std::memset(row + column, value, count);
    }
    column += count;
  }
}

// Pixel k of a chunk parsed by table: code byte (byte k of `sources`) of the
// chunk, for k = 0..7, stored at `out`. The portable way: one byte at a time.
struct PortableGather {
  void operator()(const std::uint8_t* chunk, const std::uint64_t& sources, std::uint8_t* out) const {
    const std::uint64_t order = sources;  // a copy: stores to `out` may alias the table
    for (int k = 0; k < 8; ++k) out[k] = chunk[(order >> (8 * k)) & 0xFF];
  }
};

#if TILECAST_HAS_BYTE_SHUFFLE
// The same with SSSE3: one byte shuffle.
struct ShuffleGather {
  __attribute__((target("ssse3"))) void operator()(const std::uint8_t* chunk, const std::uint64_t& sources,
                                                   std::uint8_t* out) const {
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&sources));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(codes, order));
  }
};
#endif

// Decodes the inside of a row, away from its end and from the end of the file,
// and advances `pos_io` and `column_io` to a code boundary; the caller's
// careful loop does the rest.
// What makes it fast: codes are taken in fixed chunks of eight bytes, so the
// next chunk's address never waits for this one's parse. Eight plain bytes
// are copied at once; plain bytes mixed with escaped single pixels are parsed
// by one table lookup and gathered by `Gather`; only chunks with longer runs
// go code by code.
template <class Gather>
[[gnu::always_inline]] inline void DecodeRowInteriorWith(const std::uint8_t* codes, std::size_t& pos_io,
                                                         std::size_t file_end, std::uint8_t* row,
                                                         std::size_t& column_io, std::size_t width) {
  if (width < pcx::kInteriorMargin || file_end < pcx::kInteriorTail) return;
  const std::size_t column_end = width - pcx::kInteriorMargin;
  const std::size_t pos_end = file_end - pcx::kInteriorTail;
  // Locals, not the references: stores to the row may alias anything, and
  // would otherwise force a reload of both positions after every pixel.
  std::size_t pos = pos_io;
  std::size_t column = column_io;
  unsigned pending_value = 0;  // 1 when the byte at pos is the value of a checked C1 code
  while (column < column_end && pos < pos_end) {
    std::uint64_t eight;
    std::memcpy(&eight, codes + pos, 8);
    const unsigned mask = RunCodeMask(eight);
    if ((mask | pending_value) == 0) {
      std::memcpy(row + column, &eight, 8);
      column += 8;
      pos += 8;
      continue;
    }
    const ChunkParse& parse = kChunkParses[pending_value * 256 + mask];
    if (((eight ^ 0xC1C1C1C1C1C1C1C1ull) & parse.run_codes) == 0) {
      // Read the entry before storing pixels, which the compiler must assume may change it.
      const std::size_t pixels = parse.pixels;
      pending_value = parse.ends_in_run;
      Gather{}(codes + pos, parse.sources, row + column);
      column += pixels;
      pos += 8;
      continue;
    }
    if (pending_value != 0) row[column++] = codes[pos++];
    pending_value = 0;
    DecodeFourCodes(codes, pos, row, column);
  }
  // Leave at a code boundary: the pending value belongs to this row.
  if (pending_value != 0) row[column++] = codes[pos++];
  pos_io = pos;
  column_io = column;
}

}  // namespace

void pcx::DecodeRowInteriorPortable(const std::uint8_t* codes, std::size_t& pos, std::size_t file_end,
                                    std::uint8_t* row, std::size_t& column, std::size_t width) {
  DecodeRowInteriorWith<PortableGather>(codes, pos, file_end, row, column, width);
}

#if TILECAST_HAS_BYTE_SHUFFLE
__attribute__((target("ssse3"))) void pcx::DecodeRowInteriorShuffled(const std::uint8_t* codes, std::size_t& pos,
                                                                     std::size_t file_end, std::uint8_t* row,
                                                                     std::size_t& column, std::size_t width) {
  DecodeRowInteriorWith<ShuffleGather>(codes, pos, file_end, row, column, width);
}
#endif

pcx::DecodeRowInteriorFunction pcx::DecodeRowInteriorForThisProcessor() {
#if TILECAST_HAS_BYTE_SHUFFLE
  if (__builtin_cpu_supports("ssse3")) return DecodeRowInteriorShuffled;
#endif
  return DecodeRowInteriorPortable;
}

}  // namespace tilecast
