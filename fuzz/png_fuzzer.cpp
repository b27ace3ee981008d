// Any bytes as a PNG file: the header, every row in strips of varied height,
// the tRNS transparency pass, the sheet reader (against an active palette
// that is the file's own in another order) and the palette-only reader.
#include <cstddef>
#include <cstdint>

#include "common/fatal_error.h"
#include "convert/picture_to_dc6.h"
#include "fuzz_support.h"
#include "picture/input_picture.h"
#include "png/png.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView file(data, size);
  ReadPngPalette(file);
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  try {
    const std::unique_ptr<PictureSource> source = OpenPngSource(file);
    const PictureInfo& info = source->Info();
    if (static_cast<std::int64_t>(info.width) * info.height > fuzzing::kMaxFuzzPixels) return 0;
    // Strips of 1, 2, 3, ... rows, so that strip edges fall everywhere.
    Bytes strip;
    for (int y = 0, rows = 1; y < info.height; y += rows, ++rows) {
      rows = std::min(rows, info.height - y);
      strip.resize(info.RowBytes() * static_cast<std::size_t>(rows));
      source->ReadRows(strip, rows);
    }
    if (info.kind == PictureInfo::Kind::kIndexed) {
      const InputPicture input = ReadInputPicture(state, ByteView(data, size));
      if (input.picture.width != info.width || input.picture.height != info.height) __builtin_trap();
      // The one transparent index must be an index.
      if (input.transparent_index && (*input.transparent_index < 0 || *input.transparent_index > 255))
        __builtin_trap();
      // The file's palette turned by a few entries: the sheet's pixels go back to the active order.
      const std::size_t turn = 3 * (size % 7);
      for (std::size_t i = 0; i < state.palette.size(); ++i)
        state.palette[i] = info.palette[(i + turn) % info.palette.size()];
      const ImageBuffer sheet = ReadSheetPicture(state, file, static_cast<int>(size % 256));
      if (sheet.width != info.width || sheet.height != info.height) __builtin_trap();
    }
  } catch (const FatalErrorReport&) {
  }
  return 0;
}
