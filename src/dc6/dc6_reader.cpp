// GetFileInfoDC6 and SelectBlockDC6: every test of a DC6 file's structure is
// made here, once, so that the decoder can trust what it is handed.
#include <cstdint>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/services.h"

namespace tilecast {
namespace {

[[noreturn]] void RefuseCorrupt() { FatalError("DC6 file is truncated or corrupt\n"); }

// The block whose header starts at `offset` must have its header and its pixel
// stream inside the file, and no negative size.
ByteView CheckedBlock(ByteView file, std::uint32_t offset) {
  // The header itself must lie inside the file.
  if (!HasBytes(file, offset, dc6::block::kSize)) RefuseCorrupt();
  ByteView block = file.subspan(offset);
  const std::int32_t width = ReadI32LE(block, dc6::block::kWidth);
  const std::int32_t height = ReadI32LE(block, dc6::block::kHeight);
  const std::int32_t length = ReadI32LE(block, dc6::block::kLength);
  // Negative sizes have no meaning and would turn into huge counts.
  if (width < 0 || height < 0 || length < 0) RefuseCorrupt();
  // The whole pixel stream must be loaded; the trailer may be missing.
  if (!HasBytes(block, dc6::block::kSize, static_cast<std::size_t>(length))) RefuseCorrupt();
  return block;
}

}  // namespace

namespace {

// The header tests every reading of a DC6 file shares: version and length,
// and the termination bytes copied. Returns the header's block count.
std::int32_t CheckHeaderDC6(ConversionState& state) {
  const ByteView file(state.input_data);
  // Too short to hold the version field.
  if (file.size() < dc6::header::kVersionEnd) RefuseCorrupt();
  if (ReadI32LE(file, dc6::header::kVersion) != dc6::kVersion)
    FatalError("GetFileInfoDC6: dc6 file is not version 6\n");
  // Too short for the rest of the header.
  if (file.size() < dc6::header::kSize) RefuseCorrupt();

  for (std::size_t i = 0; i < state.termination.size(); ++i) state.termination[i] = file[dc6::header::kTermination + i];
  return ReadI32LE(file, dc6::header::kBlockCount);
}

// Fills blocks and has_offsets from the first `count` entries of the offset table.
void ReadBlockTableDC6(ConversionState& state, int count_in) {
  const ByteView file(state.input_data);
  const std::size_t count = static_cast<std::size_t>(count_in);
  // The offset table must lie inside the file.
  if (!HasBytes(file, dc6::header::kSize, count * dc6::kOffsetEntrySize)) RefuseCorrupt();
  for (std::size_t i = 0; i < count; ++i)
    state.blocks[i] = CheckedBlock(file, ReadU32LE(file, dc6::header::kSize + i * dc6::kOffsetEntrySize));

  state.has_offsets = false;
  for (std::size_t i = 0; i < count && !state.has_offsets; ++i)
    state.has_offsets =
        ReadI32LE(state.blocks[i], dc6::block::kOffsetY) != 0 || ReadI32LE(state.blocks[i], dc6::block::kOffsetX) != 0;
}

}  // namespace

int GetFileInfoDC6(ConversionState& state) {
  state.block_count = CheckHeaderDC6(state);
  if (state.block_count < 1 || state.block_count > kMaxBlocks) FatalError("DC6 file has invalid number of blocks\n");
  ReadBlockTableDC6(state, state.block_count);
  return 1;
}

int DirectionsDC6(ByteView file) {
  const std::int32_t directions = ReadI32LE(file, dc6::header::kDirections);
  return directions == 0 ? 1 : directions;
}

int GetSpriteInfoDC6(ConversionState& state) {
  const std::int32_t frames = CheckHeaderDC6(state);
  const std::int32_t directions = DirectionsDC6(state.input_data);
  // Both counts are bounded first, so that their product cannot overflow.
  if (frames < 1 || frames > kMaxBlocks || directions < 1 || directions > kMaxBlocks ||
      directions * frames > kMaxBlocks)
    FatalError("DC6 file has invalid number of blocks\n");
  state.block_count = directions * frames;
  ReadBlockTableDC6(state, state.block_count);
  return 1;
}

int SelectBlockDC6(ConversionState& state, ByteView block) {
  state.image_width = ReadI32LE(block, dc6::block::kWidth);
  state.image_height = ReadI32LE(block, dc6::block::kHeight);
  state.block_data = block.subspan(dc6::block::kSize);
  state.block_data_length = ReadI32LE(block, dc6::block::kLength);
  return 1;
}

}  // namespace tilecast
