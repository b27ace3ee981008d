/*
 * Frames PNG chunks for writing, and counts the chunks ahead of the image data for readers.
 * PutPngHead writes the signature, then sends IHDR, PLTE and an optional tRNS through PutChunk,
 * which adds the length and CRC. Separately, a reader gives AncillaryTally each chunk header in
 * turn and stops at the first non-empty answer, which is the wording of the refusal.
 */
#include "png/png_chunks.h"

#include <algorithm>
#include <cstring>

#include "common/memory_limit.h"

#include "common/deflate_engine.h"
#include "png/png_format.h"

namespace tilecast::png {
namespace {

// Shifts make the byte order independent of the host's: 0x00000300 is stored as 0, 0, 3, 0.
void StoreU32BE(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

bool IsTextChunk(std::string_view type) { return type == "tEXt" || type == "zTXt" || type == "iTXt"; }

// The chunks libspng keeps, each counted against the chunk cap.
bool IsKeptChunk(std::string_view type) { return IsTextChunk(type) || type == "eXIf" || type == "sPLT"; }

}  // namespace

std::uint64_t AncillaryByteLimit() { return std::min(kMostAncillaryBytes, AllocatableMemory()); }

// The sums carry over between calls, so each file needs a tally of its own.
std::string AncillaryTally::Add(std::string_view type, std::uint32_t length) {
  // A colour profile is kept too, inflated: its length counts, its chunk does not.
  if (!IsKeptChunk(type) && type != "iCCP") return "";
  const std::string name(type);
  // Tested before the sum, so that one oversized chunk is named by its type; a length equal to the
  // limit passes.
  if (length > limit_) {
    const std::string kind = IsTextChunk(type) ? "a text chunk (" + name + ")" : "a chunk of type " + name;
    return kind + " of " + std::to_string(length) + " bytes, larger than the " + std::to_string(limit_) +
           " bytes of text and other ancillary data that are read; save the file without it";
  }
  bytes_ += length;
  if (bytes_ > limit_)
    return "ancillary chunks (text and other data besides the pixels) of " + std::to_string(bytes_) +
           " bytes in all, more than the " + std::to_string(limit_) + " bytes that are read; save the file without them";
  // The type test comes first, so an iCCP never raises the count. The 1000th kept chunk passes and
  // the 1001st is refused.
  if (IsKeptChunk(type) && ++chunks_ > kMostAncillaryChunks)
    return "there are more than " + std::to_string(kMostAncillaryChunks) +
           " chunks of text and other data besides the pixels (tEXt, zTXt, iTXt, eXIf, sPLT) before its image "
           "data, the most that are read; save the file without them";
  return "";
}

void PutChunk(OutputSink& out, const ChunkType& type, ByteView data) {
  std::uint8_t head[kChunkLengthSize + kChunkTypeSize];
  StoreU32BE(head, static_cast<std::uint32_t>(data.size()));
  std::memcpy(head + kChunkLengthSize, type, kChunkTypeSize);
  out.Write(head);
  out.Write(data);
  // The CRC runs on from the type into the data, leaving out the length, so the two need not be
  // joined in one buffer.
  const std::uint32_t crc = zstream::Crc32(zstream::Crc32(0, ByteView(head + kChunkLengthSize, kChunkTypeSize)), data);
  std::uint8_t tail[kChunkCrcSize];
  StoreU32BE(tail, crc);
  out.Write(tail);
}

void PutPngHead(OutputSink& out, int width, int height, const Palette& palette, int transparent_index) {
  out.Write(kSignature);
  std::uint8_t header[ihdr::kSize] = {};
  StoreU32BE(header + ihdr::kWidth, static_cast<std::uint32_t>(width));
  StoreU32BE(header + ihdr::kHeight, static_cast<std::uint32_t>(height));
  header[ihdr::kBitDepth] = kBitDepth8;
  header[ihdr::kColourType] = kColourTypeIndexed;
  // Compression, filter method and interlace stay 0: deflate, adaptive filters, none.
  PutChunk(out, kIhdr, header);
  PutChunk(out, kPlte, palette);
  if (transparent_index >= 0 && transparent_index <= 255) {
    // Entries before the transparent one opaque; those after it need no entry.
    std::uint8_t alpha[256];
    std::memset(alpha, 255, sizeof alpha);
    alpha[transparent_index] = 0;
    // Index 2 writes the three bytes 255, 255, 0; index 255 writes all 256.
    PutChunk(out, kTrns, ByteView(alpha, static_cast<std::size_t>(transparent_index) + 1));
  }
}

}  // namespace tilecast::png
