// EncodeBlockDC6: one rectangle of a picture as DC6 run codes, bottom row first.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

// The most bytes one encoded row can take: a visible and a transparent pixel
// take three bytes (01 v 81), no pattern takes more than two per pixel, plus the end-of-row code.
std::size_t MaxEncodedRow(int width) { return 2 * static_cast<std::size_t>(width) + 2; }

// Literal runs only: every pixel is visible.
std::uint8_t* EncodeOpaqueRow(const std::uint8_t* row, int width, std::uint8_t* out) {
  for (int column = 0; column < width;) {
    const int count = std::min(dc6::kMaxRun, width - column);
    *out++ = static_cast<std::uint8_t>(count);
    std::memcpy(out, row + column, static_cast<std::size_t>(count));
    out += count;
    column += count;
  }
  return out;
}

// Pixels equal to `transparent` are passed over with transparent runs, except
// at the end of the row, where the end-of-row code stands for them.
std::uint8_t* EncodeRowWithTransparency(const std::uint8_t* row, int width, std::uint8_t transparent,
                                        std::uint8_t* out) {
  int column = 0;
  while (column < width) {
    if (row[column] == transparent) {
      int run = 1;
      while (column + run < width && row[column + run] == transparent) ++run;
      if (column + run == width) break;  // trailing transparent pixels are left to the end-of-row code
      for (; run > 0; run -= dc6::kMaxRun) {
        const int count = std::min(run, dc6::kMaxRun);
        *out++ = static_cast<std::uint8_t>(dc6::kTransparentRunBase + count);
        column += count;
      }
      continue;
    }
    const int window = std::min(dc6::kMaxRun, width - column);
    // The literal stops at the first transparent pixel inside its window.
    const void* stop =
        window > 1 ? std::memchr(row + column + 1, transparent, static_cast<std::size_t>(window - 1)) : nullptr;
    const int count =
        stop != nullptr ? static_cast<int>(static_cast<const std::uint8_t*>(stop) - (row + column)) : window;
    *out++ = static_cast<std::uint8_t>(count);
    std::memcpy(out, row + column, static_cast<std::size_t>(count));
    out += count;
    column += count;
  }
  return out;
}

}  // namespace

// Contract: reads only the rectangle (which must lie inside `pixels`), puts
// each row's codes into room reserved on the stream, and writes nothing for a
// height below 1.
void EncodeBlockDC6(const ConversionState& state, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride) {
  if (height < 1) return;
  width = std::max(width, 0);
  // The rows read must lie inside the pixels handed in.
  const std::size_t last_row = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(std::max(stride, 0));
  if (width > 0 && (stride < width || pixels.size() < last_row + static_cast<std::size_t>(width)))
    throw std::invalid_argument("EncodeBlockDC6: rectangle outside the pixels");

  // A transcol outside 0..255 matches no pixel: every pixel is then visible.
  const bool transparent_runs = state.transparency && state.transcol >= 0 && state.transcol <= 255;
  const auto transparent = static_cast<std::uint8_t>(state.transcol);
  const std::size_t room = MaxEncodedRow(width);
  for (int r = height - 1; r >= 0; --r) {
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
    std::uint8_t* const start = stream.Reserve(room);
    std::uint8_t* out = transparent_runs ? EncodeRowWithTransparency(row, width, transparent, start)
                                         : EncodeOpaqueRow(row, width, start);
    *out++ = dc6::kEndOfRow;
    stream.Commit(static_cast<std::size_t>(out - start));
  }
}

}  // namespace tilecast
