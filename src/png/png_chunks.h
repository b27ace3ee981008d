// Putting PNG chunks on an output: each its length, type, data and CRC; and,
// for every reader, the caps on the data besides the pixels before the image data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast::png {

using ChunkType = char[5];
inline constexpr ChunkType kIhdr = "IHDR";
inline constexpr ChunkType kPlte = "PLTE";
inline constexpr ChunkType kTrns = "tRNS";
inline constexpr ChunkType kIdat = "IDAT";
inline constexpr ChunkType kIend = "IEND";

void PutChunk(OutputSink& out, const ChunkType& type, ByteView data);

// The signature, the IHDR of an 8-bit indexed picture, `palette` as PLTE and,
// when `transparent_index` is 0..255, a tRNS making that index fully transparent.
void PutPngHead(OutputSink& out, int width, int height, const Palette& palette, int transparent_index);

// Text, Exif and suggested palettes before the image data, which libspng keeps
// in memory: at most this many bytes (or what memory allows, if less) and
// this many chunks of them. Every path that reads a PNG holds a file to both,
// judged from the chunks' lengths alone, so that a file is refused before any
// of it is read whole.
inline constexpr std::uint64_t kMostAncillaryBytes = std::uint64_t{64} << 20;
// libspng's own count, which it does not let a caller change.
inline constexpr std::uint32_t kMostAncillaryChunks = 1000;

// The byte cap, as the memory this process can be given allows.
std::uint64_t AncillaryByteLimit();

// The chunks before the image data, counted one after another against the caps.
class AncillaryTally {
 public:
  AncillaryTally() : limit_(AncillaryByteLimit()) {}
  // Counts one chunk from its header; the cap it passes in words, "" when it passes none.
  std::string Add(std::string_view type, std::uint32_t length);
  std::uint64_t Limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t bytes_ = 0;
  std::uint32_t chunks_ = 0;
};

}  // namespace tilecast::png
