// DC6 sprite files: header reading, block decoding, the layout of a joined
// picture's tiles, and writing a picture as a DC6 file of tiles.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/byte_source.h"
#include "common/output_sink.h"
#include "common/state.h"
#include "dc6/dc6_format.h"

namespace tilecast {

// What the header, the offset table and one block header say of a block.
struct Dc6BlockFacts {
  std::uint64_t offset = 0;  // of the block header in the file
  int width = 0;
  int height = 0;
  int length = 0;  // of the pixel stream
  bool has_offset = false;
  std::uint64_t StreamStart() const { return offset + dc6::block::kSize; }
};

struct Dc6FileFacts {
  std::array<int, 4> termination{};
  int block_count = 0;
  std::vector<Dc6BlockFacts> blocks;
  bool has_offsets = false;
};

// Reads the header, the offset table and the block headers, and makes every
// test GetFileInfoDC6 makes, with the same messages; pixel streams are not read.
Dc6FileFacts ReadDc6Facts(ByteSource& input);

// A loaded DC6 file, tested: its header's facts, and each block as a view
// into `file` from its block header to the end of the file. The views stay
// valid as long as the file's bytes.
struct LoadedDc6 {
  ByteView file;
  std::array<int, 4> termination{};
  int block_count = 0;
  std::array<ByteView, kMaxBlocks> blocks{};
  bool has_offsets = false;
};

// Tests the loaded DC6 file and returns its facts. Refuses, before anything
// is written, a file of the wrong version, a bad block count, or one whose
// table, block headers or pixel streams leave the file.
LoadedDc6 GetFileInfoDC6(ByteView file);

// The number of directions of a DC6 file whose header has been tested: the
// header word at offset 16, 0 read as 1. The offset table holds
// directions x frames entries, direction by direction.
int DirectionsDC6(ByteView file);

// Like ReadDc6Facts, for the whole sprite: directions x frames blocks (see GetSpriteInfoDC6).
Dc6FileFacts ReadDc6SpriteFacts(ByteSource& input);

// Like GetFileInfoDC6, for the whole sprite: block_count becomes directions x
// frames (at most 1024), and every one of those blocks is tested and listed.
LoadedDc6 GetSpriteInfoDC6(ByteView file);

// One block as its block header gives it: its size and its pixel stream.
struct Dc6Block {
  int width = 0;
  int height = 0;
  ByteView data;  // from the stream's first byte to the end of the file
  int length = 0;
};

// The block whose header starts `block`, one entry of `blocks`.
Dc6Block ReadBlockDC6(ByteView block);

// The same for block `block` of a file read through `input`: its stream is
// read with every byte the decoder can reach, so that it decodes as it would
// in the loaded file. The view stays valid until `input` is read again.
Dc6Block ReadStreamedBlockDC6(ByteSource& input, const Dc6BlockFacts& block);

// Decodes one pixel stream into `picture` with the block's top-left pixel at
// (x, y), with the file's termination bytes and the console for notices.
// `data` runs from the stream's first byte to the end of the file.
// Pixels outside the block's rectangle or outside the picture are not written.
// Returns how many notices the stream gave (0 for a sound one); they depend
// on the stream and the block's size alone, not on the picture.
int DecodeBlockDC6(const std::array<int, 4>& termination, std::FILE* console, ByteView data, int length, int width,
                   int height, ImageBuffer& picture, int x, int y);
// How many pixels of each index the stream sets in its block (those a decode
// writes into a picture of the block's size), with no picture made; the
// notices and the count returned as DecodeBlockDC6 gives them.
int CountBlockDC6(const std::array<int, 4>& termination, std::FILE* console, ByteView data, int length, int width,
                  int height, std::array<std::uint64_t, 256>& counts);

// Where each block of a joined picture goes: a block continues the current row
// of tiles only when the block before it is exactly 256 wide.
struct TileLayoutDC6 {
  std::array<int, kMaxBlocks> block_x{};                // column of the block's left edge
  std::array<std::int64_t, kMaxBlocks> block_bottom{};  // the row of tiles' bottom edge, below the block
  std::int64_t width = 0;                               // the width of the last row of tiles
  std::int64_t height = 0;
};
TileLayoutDC6 LayOutTilesDC6(const RunSettings& state, const LoadedDc6& dc6);
// The width and height of each loaded block (the other facts left unset).
std::vector<Dc6BlockFacts> BlockSizesDC6(const LoadedDc6& dc6);
// The same from the block sizes alone.
TileLayoutDC6 LayOutTilesDC6(const RunSettings& state, const std::vector<Dc6BlockFacts>& blocks);

// A picture without pixels cannot be opened by any reader: it goes out as one
// pixel of the fill colour, with a notice naming `what` (and `index` unless -1).
ImageBuffer OnePixelIfEmpty(const RunSettings& state, ImageBuffer picture, const char* what, int index);

// The notice for block `index`, `block`, at x, top, when part of it lies
// outside a picture of that size.
void NoticeBlockOutsideDC6(const RunSettings& state, std::size_t index, const Dc6Block& block, int x, int top,
                           int picture_width, int picture_height);

// Decodes `block`, block `index` of `layout` in a file of termination bytes
// `termination`, into `band`: the rows of the joined picture from `band_top`
// down (0 and the whole picture, or one row of tiles). The notice is given
// when part of the block lies outside the joined picture, whose size must fit an int.
void DrawTileDC6(const RunSettings& state, const std::array<int, 4>& termination, const TileLayoutDC6& layout,
                 std::size_t index, const Dc6Block& block, ImageBuffer& band, std::int64_t band_top);

// Decodes every block of `dc6` into `picture` at its place in `layout`.
void DrawTilesDC6(const RunSettings& state, const LoadedDc6& dc6, const TileLayoutDC6& layout, ImageBuffer& picture);

// Puts the run codes of one rectangle on `stream`, bottom row first.
// `pixels` starts at the rectangle's top-left pixel and runs to the end of its picture.
void EncodeBlockDC6(const RunSettings& state, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride);
// The same with the transparent index given: runs of it become skips (none when absent).
void EncodeBlockDC6(std::optional<int> transparent_index, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride);

// The same codes into memory at `out`, which has room for MaxEncodedBlockDC6
// bytes; returns the end of what it wrote.
std::uint8_t* EncodeBlockDC6(const RunSettings& state, ByteView pixels, int width, int height, int stride,
                             std::uint8_t* out);

// The most bytes the codes of a rectangle of this size can take.
std::size_t MaxEncodedBlockDC6(int width, int height);

// The most bytes WriteDC6 can write for a picture of this size.
std::uint64_t MaxDc6FileSize(int width, int height);

// The largest DC6 file: every offset in it must fit the signed 32-bit fields.
inline constexpr std::uint64_t kMaxDc6Bytes = 0x7FFFFFFF;

// Refuses with "Picture too large for dc6: %i x %i\n", before anything is
// written, a picture whose DC6 file would pass kMaxDc6Bytes. From the size
// alone when that settles it (always without transparency)...
void CheckDc6Size(const RunSettings& state, int width, int height, std::uint64_t limit = kMaxDc6Bytes);
// ... and otherwise from the decoded picture, by encoding it without keeping the codes.
// True when the size alone settles it: the picture needs no count.
bool Dc6SizeSettledByHeader(const RunSettings& state, int width, int height, std::uint64_t limit = kMaxDc6Bytes);
void CheckDc6Size(const RunSettings& state, const ImageBuffer& picture, std::uint64_t limit = kMaxDc6Bytes);

// The header fields of a DC6 file as written; the defaults are those of a picture's tiles.
struct Dc6HeaderFields {
  std::int32_t version = dc6::kVersion;
  std::uint32_t flags = dc6::kFlagsWritten;
  std::uint32_t encoding = dc6::kEncodingWritten;
  std::array<std::uint8_t, dc6::kTerminationSize> termination = {dc6::kTerminator, dc6::kTerminator,
                                                                 dc6::kTerminator, dc6::kTerminator};
  std::int32_t directions = dc6::kDirectionsWritten;
  std::int32_t block_count = 0;  // per direction
};

// The header fields of one block as written.
struct Dc6BlockFields {
  std::uint32_t flip = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::uint32_t reserved = 0;
  std::uint32_t next_block = 0;  // the offset just behind the block's trailer
  std::uint32_t length = 0;      // of the pixel stream
};

// Puts the file header at the stream's position.
void PutDc6Header(OutputSink& stream, const Dc6HeaderFields& header);

// Stores a block header in the dc6::block::kSize bytes at `out`.
void StoreDc6BlockHeader(std::uint8_t* out, const Dc6BlockFields& block);

// Writes the picture as one DC6 file of tiles of at most 256 x 256 pixels;
// returns the number of tiles.
int WriteDC6(const RunSettings& state, OutputSink& stream, const ImageBuffer& picture);

// Writes the same file as WriteDC6 from a picture handed over one row of
// tiles at a time, top first: the header and a place for the offset table
// when it is made, the tiles of each strip as it comes (each tile encoded
// whole into room reserved on the stream), the table at Finish. Prints nothing.
class Dc6TileWriter {
 public:
  Dc6TileWriter(const RunSettings& state, OutputSink& stream, int width, int height);
  int BlockCount() const { return block_count_; }
  // The rows the next strip must hold: 256, or what the picture has left.
  int RowsOfNextStrip() const;
  // The next row of tiles: exactly RowsOfNextStrip() rows of the picture's width, top row first.
  void TakeStrip(ByteView strip, int rows);
  void Finish();

 private:
  const RunSettings& state_;
  OutputSink& stream_;
  int width_;
  int height_;
  int across_;
  int block_count_;
  int rows_done_ = 0;
  std::uint64_t table_start_ = 0;
  std::vector<std::uint32_t> offsets_;
};

}  // namespace tilecast
