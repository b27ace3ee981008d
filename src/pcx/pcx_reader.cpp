// The run-code state machine over one continuous stream of scan lines, and
// its fast interior loop. The header is read in pcx_header.cpp.
#include <algorithm>
#include <array>
#include <cstring>

#include "pcx/pcx_codes.h"
#include "pcx/pcx_format.h"
#include "pcx/pcx_rows.h"

namespace tilecast {
namespace {

// The length of the stretch of plain pixel bytes (below 192) at `from`, at most `limit`.
std::size_t PlainBytes(const std::uint8_t* from, std::size_t limit) {
  std::size_t count = 0;
  for (; count + 8 <= limit; count += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, from + count, 8);
    if (pcx::AnyRunFlags(eight)) break;
  }
  while (count < limit && from[count] < pcx::kRunFlags) ++count;
  return count;
}

// Room that the interior loop keeps free at the end of a row: one pending
// pixel, four whole runs and one eight-byte store, so that it needs no bounds
// test per code.
constexpr std::size_t kInteriorMargin = 1 + 4 * pcx::kMaxRunLength + 8;
// Code bytes the interior loop keeps unread at the end of the file.
constexpr std::size_t kInteriorTail = 16;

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
  if (width < kInteriorMargin || file_end < kInteriorTail) return;
  const std::size_t column_end = width - kInteriorMargin;
  const std::size_t pos_end = file_end - kInteriorTail;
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

pcx::ScanLineReader::ScanLineReader(ByteView file, bool run_length)
    : file_(file), run_length_(run_length), pos_(pcx::header::kSize) {}

bool pcx::ScanLineReader::ReadLine(std::uint8_t* out, std::size_t kept, std::size_t consumed) {
  if (run_length_) return ReadRunLengthLine(out, kept, consumed);
  // Uncompressed: the line must lie whole inside the file.
  if (pos_ > file_.size() || file_.size() - pos_ < consumed) {
    const std::size_t present = pos_ < file_.size() ? std::min(kept, file_.size() - pos_) : 0;
    if (present > 0) std::memcpy(out, file_.data() + pos_, present);
    pos_ = file_.size();
    return false;
  }
  if (kept > 0) std::memcpy(out, file_.data() + pos_, kept);
  pos_ += consumed;
  return true;
}

// Contract: reads only inside the file, writes only the `kept` bytes at
// `out`. A run may cross the end of the line and is carried into the next.
//
// Most of a line goes through the interior decoder; this loop takes the
// line's end, padding, runs that cross lines and the end of the file.
bool pcx::ScanLineReader::ReadRunLengthLine(std::uint8_t* out, std::size_t kept, std::size_t consumed) {
  static const pcx::DecodeRowInteriorFunction decode_interior = pcx::DecodeRowInteriorForThisProcessor();
  const std::uint8_t* const codes = file_.data();
  const std::size_t file_end = file_.size();
  // Locals, not members: stores to the line may alias anything.
  std::size_t pos = pos_;
  std::size_t run_left = run_left_;
  std::uint8_t run_value = run_value_;
  std::size_t column = 0;
  if (run_left == 0) decode_interior(codes, pos, file_end, out, column, kept);
  bool complete = true;
  while (column < consumed) {
    if (run_left > 0) {
      const std::size_t count = std::min(run_left, consumed - column);
      if (column < kept) std::memset(out + column, run_value, std::min(count, kept - column));
      column += count;
      run_left -= count;
      continue;
    }
    // Codes that end before the line is complete: the file is truncated.
    if (pos >= file_end) {
      complete = false;
      break;
    }
    const std::uint8_t code = codes[pos];
    if (code < pcx::kRunFlags) {
      if (column < kept) {
        const std::size_t plain = PlainBytes(codes + pos, std::min(kept - column, file_end - pos));
        std::memcpy(out + column, codes + pos, plain);
        column += plain;
        pos += plain;
      } else {
        ++column;  // a padding byte
        ++pos;
      }
      continue;
    }
    // A run code without its value byte is a truncated file too.
    if (pos + 1 >= file_end) {
      complete = false;
      break;
    }
    run_left = code & pcx::kRunCountMask;  // a count of 0 gives nothing
    run_value = codes[pos + 1];
    pos += 2;
  }
  pos_ = pos;
  run_left_ = run_left;
  run_value_ = run_value;
  return complete;
}

}  // namespace tilecast
