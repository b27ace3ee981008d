// Any bytes as a DC6 file: header reading, then both conversions (each block
// as a frame, and all blocks joined), with the PCX files written to memory.
#include <cstddef>
#include <cstdint>

#include "common/fatal_error.h"
#include "common/output_sink.h"
#include "convert/dc6_to_picture.h"
#include "dc6/dc6.h"
#include "fixtures/exact_pieces.h"
#include "fuzz_support.h"
#include "pcx/pcx.h"

using namespace tilecast;

namespace {

void WriteToMemory(const ImageBuffer& picture, const Palette& palette) {
  CountingSink sink;
  EncodePCX(sink, picture.pixels, picture.width, picture.height, picture.width, palette);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  const ByteView file(data, size);
  LoadedDc6 dc6;
  try {
    dc6 = GetFileInfoDC6(file);
  } catch (const FatalErrorReport&) {
    return 0;
  }
  // The header reader again, each piece it asks for in an allocation of its own.
  {
    fixtures::ExactPieceSource input(ByteView(data, size));
    if (ReadDc6Facts(input).block_count != dc6.block_count) __builtin_trap();
  }

  for (int i = 0; i < dc6.block_count; ++i) {
    const Dc6Block block = ReadBlockDC6(dc6.blocks[static_cast<std::size_t>(i)]);
    if (static_cast<std::int64_t>(block.width) * block.height > fuzzing::kMaxFuzzPixels) continue;
    try {
      WriteToMemory(DecodeFrameDC6(state, dc6, i), state.palette);
    } catch (const FatalErrorReport&) {
    }
  }

  const TileLayoutDC6 layout = LayOutTilesDC6(state, dc6);
  // Either side alone may already be past the cap (and the product past int64).
  if (layout.width > fuzzing::kMaxFuzzPixels || layout.height > fuzzing::kMaxFuzzPixels ||
      layout.width * layout.height > fuzzing::kMaxFuzzPixels)
    return 0;
  try {
    WriteToMemory(JoinTilesDC6(state, "", dc6), state.palette);
  } catch (const FatalErrorReport&) {
  }
  return 0;
}
