// ReadDc6Facts, GetFileInfoDC6 and ReadBlockDC6: every test of a DC6 file's
// structure is made here, once, so that the decoder can trust what it is handed.
#include <cstdint>

#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

[[noreturn]] void RefuseCorrupt() { FatalError("DC6 file is truncated or corrupt\n"); }

// The block whose header starts at `offset` must have its header and its pixel
// stream inside the file, and no negative size.
Dc6BlockFacts CheckedBlock(ByteSource& input, std::uint32_t offset) {
  // Aside: the blocks themselves are read after every header, from the first on.
  const ByteView header = input.ReadAside(offset, dc6::block::kSize);
  // The header itself must lie inside the file.
  if (header.size() < dc6::block::kSize) RefuseCorrupt();
  Dc6BlockFacts block;
  block.offset = offset;
  block.width = ReadI32LE(header, dc6::block::kWidth);
  block.height = ReadI32LE(header, dc6::block::kHeight);
  block.length = ReadI32LE(header, dc6::block::kLength);
  block.has_offset = ReadI32LE(header, dc6::block::kOffsetY) != 0 || ReadI32LE(header, dc6::block::kOffsetX) != 0;
  // Negative sizes have no meaning and would turn into huge counts.
  if (block.width < 0 || block.height < 0 || block.length < 0) RefuseCorrupt();
  // The whole pixel stream must be in the file; the trailer may be missing.
  if (block.StreamStart() + static_cast<std::uint64_t>(block.length) > input.Size()) RefuseCorrupt();
  return block;
}

}  // namespace

namespace {

// The header tests every reading of a DC6 file shares: version and length,
// and the termination bytes copied. Returns the header's block count.
std::int32_t CheckHeaderDC6(ByteSource& input, Dc6FileFacts& facts) {
  const ByteView header = input.Read(0, dc6::header::kSize);
  // Too short to hold the version field.
  if (header.size() < dc6::header::kVersionEnd) RefuseCorrupt();
  if (ReadI32LE(header, dc6::header::kVersion) != dc6::kVersion)
    FatalError("GetFileInfoDC6: dc6 file is not version 6\n");
  // Too short for the rest of the header.
  if (header.size() < dc6::header::kSize) RefuseCorrupt();
  for (std::size_t i = 0; i < facts.termination.size(); ++i)
    facts.termination[i] = header[dc6::header::kTermination + i];
  return ReadI32LE(header, dc6::header::kBlockCount);
}

// Reads the first `count` entries of the offset table and their block headers.
void ReadBlockTableDC6(ByteSource& input, int count_in, Dc6FileFacts& facts) {
  facts.block_count = count_in;
  const std::size_t count = static_cast<std::size_t>(count_in);
  // The offset table is copied: reading the block headers moves the input's window.
  const ByteView table_view = input.Read(dc6::header::kSize, count * dc6::kOffsetEntrySize);
  // The offset table must lie inside the file.
  if (table_view.size() < count * dc6::kOffsetEntrySize) RefuseCorrupt();
  const Bytes table(table_view.begin(), table_view.end());
  facts.blocks.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    facts.blocks.push_back(CheckedBlock(input, ReadU32LE(table, i * dc6::kOffsetEntrySize)));
  facts.has_offsets = false;
  for (const Dc6BlockFacts& block : facts.blocks) facts.has_offsets = facts.has_offsets || block.has_offset;
}

// The facts of the loaded file, its blocks as views into it.
LoadedDc6 Loaded(ByteView file, const Dc6FileFacts& facts) {
  LoadedDc6 loaded;
  loaded.file = file;
  loaded.termination = facts.termination;
  loaded.block_count = facts.block_count;
  for (std::size_t i = 0; i < facts.blocks.size(); ++i)
    loaded.blocks[i] = file.subspan(static_cast<std::size_t>(facts.blocks[i].offset));
  loaded.has_offsets = facts.has_offsets;
  return loaded;
}

}  // namespace

Dc6FileFacts ReadDc6Facts(ByteSource& input) {
  Dc6FileFacts facts;
  const std::int32_t count = CheckHeaderDC6(input, facts);
  if (count < 1 || count > kMaxBlocks) FatalError("DC6 file has invalid number of blocks\n");
  ReadBlockTableDC6(input, count, facts);
  return facts;
}

LoadedDc6 GetFileInfoDC6(ByteView file) {
  MemoryByteSource input(file);
  return Loaded(file, ReadDc6Facts(input));
}

int DirectionsDC6(ByteView file) {
  const std::int32_t directions = ReadI32LE(file, dc6::header::kDirections);
  return directions == 0 ? 1 : directions;
}

Dc6FileFacts ReadDc6SpriteFacts(ByteSource& input) {
  Dc6FileFacts facts;
  const std::int32_t frames = CheckHeaderDC6(input, facts);
  const std::int32_t directions = DirectionsDC6(input.Read(0, dc6::header::kSize));
  // Both counts are bounded first, so that their product cannot overflow.
  if (frames < 1 || frames > kMaxBlocks || directions < 1 || directions > kMaxBlocks ||
      directions * frames > kMaxBlocks)
    FatalError("DC6 file has invalid number of blocks\n");
  ReadBlockTableDC6(input, directions * frames, facts);
  return facts;
}

LoadedDc6 GetSpriteInfoDC6(ByteView file) {
  MemoryByteSource input(file);
  return Loaded(file, ReadDc6SpriteFacts(input));
}

Dc6Block ReadBlockDC6(ByteView block) {
  return {.width = ReadI32LE(block, dc6::block::kWidth),
          .height = ReadI32LE(block, dc6::block::kHeight),
          .data = block.subspan(dc6::block::kSize),
          .length = ReadI32LE(block, dc6::block::kLength)};
}

Dc6Block ReadStreamedBlockDC6(ByteSource& input, const Dc6BlockFacts& block) {
  // Bytes after a stream's end that the decoder may read: the data of a literal
  // run whose code is the stream's last byte, or the block-end test after it.
  constexpr std::size_t kReadPastStream = dc6::kMaxRun + dc6::kTrailerSize;
  return {.width = block.width,
          .height = block.height,
          .data = input.Read(block.StreamStart(), static_cast<std::size_t>(block.length) + kReadPastStream),
          .length = block.length};
}

}  // namespace tilecast
