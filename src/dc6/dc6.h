// DC6 sprite files: header reading, block decoding, the two ways of turning
// blocks into PCX pictures, and writing a picture as a DC6 file of tiles.
#pragma once

#include <array>

#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast {

// Tests the loaded DC6 file and fills termination, block_count, blocks and has_offsets.
// Refuses, before anything is written, a file of the wrong version, a bad
// block count, or one whose table, block headers or pixel streams leave the file.
int GetFileInfoDC6(ConversionState& state);

// The number of directions of a DC6 file whose header has been tested: the
// header word at offset 16, 0 read as 1. The offset table holds
// directions x frames entries, direction by direction.
int DirectionsDC6(ByteView file);

// Like GetFileInfoDC6, for the whole sprite: block_count becomes directions x
// frames (at most 1024), and every one of those blocks is tested and listed.
int GetSpriteInfoDC6(ConversionState& state);

// Makes `block` the current block: image_width, image_height, block_data, block_data_length.
int SelectBlockDC6(ConversionState& state, ByteView block);

// Decodes one pixel stream into `picture` with the block's top-left pixel at
// (x, y). `data` runs from the stream's first byte to the end of the file.
// Pixels outside the block's rectangle or outside the picture are not written.
int DecodeBlockDC6(const ConversionState& state, ByteView data, int length, int width, int height, ImageBuffer& picture,
                   int x, int y);

// The picture of block `index` alone, filled with transcol where the stream leaves it transparent.
ImageBuffer DecodeFrameDC6(ConversionState& state, int index);

// Where each block of a joined picture goes: a block continues the current row
// of tiles only when the block before it is exactly 256 wide.
struct TileLayoutDC6 {
  std::array<int, kMaxBlocks> block_x{};                // column of the block's left edge
  std::array<std::int64_t, kMaxBlocks> block_bottom{};  // the row of tiles' bottom edge, below the block
  std::int64_t width = 0;                               // the width of the last row of tiles
  std::int64_t height = 0;
};
TileLayoutDC6 LayOutTilesDC6(ConversionState& state);

// Decodes every block into `picture` at its place in `layout`.
void DrawTilesDC6(ConversionState& state, const TileLayoutDC6& layout, ImageBuffer& picture);

// All blocks joined as tiles into one picture.
ImageBuffer JoinTilesDC6(ConversionState& state);

// Writes every block as a picture of its own: name-000.pcx, name-001.pcx, ... (.png with -png)
void ExtractFramesDC6(ConversionState& state);

// Writes all blocks joined as one picture to name.pcx (name.png with -png).
void AssembleTilesDC6(ConversionState& state);

// Puts the run codes of one rectangle on `stream`, bottom row first.
// `pixels` starts at the rectangle's top-left pixel and runs to the end of its picture.
void EncodeBlockDC6(const ConversionState& state, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride);

// The most bytes WriteDC6 can write for a picture of this size.
std::uint64_t MaxDc6FileSize(int width, int height);

// The largest DC6 file: every offset in it must fit the signed 32-bit fields.
inline constexpr std::uint64_t kMaxDc6Bytes = 0x7FFFFFFF;

// Refuses with "Picture too large for dc6: %i x %i\n", before anything is
// written, a picture whose DC6 file would pass kMaxDc6Bytes. From the size
// alone when that settles it (always without transparency)...
void CheckDc6Size(const ConversionState& state, int width, int height, std::uint64_t limit = kMaxDc6Bytes);
// ... and otherwise from the decoded picture, by encoding it without keeping the codes.
void CheckDc6Size(const ConversionState& state, const ImageBuffer& picture, std::uint64_t limit = kMaxDc6Bytes);

// Writes the picture as one DC6 file of tiles of at most 256 x 256 pixels.
void WriteDC6(ConversionState& state, OutputSink& stream, const ImageBuffer& picture);

}  // namespace tilecast
