// Putting PNG chunks on an output: each its length, type, data and CRC.
#pragma once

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

}  // namespace tilecast::png
