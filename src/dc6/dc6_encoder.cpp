// EncodeBlockDC6: one rectangle of a picture as DC6 run codes, bottom row first.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

static_assert(std::endian::native == std::endian::little,
              "CountEqual takes the first of eight bytes as the low byte of a word");

namespace tilecast {
namespace {

// The most bytes one encoded row can take: a visible and a transparent pixel
// take three bytes (01 v 81), no pattern takes more than two per pixel, plus the end-of-row code.
std::size_t MaxEncodedRow(int width) { return 2 * static_cast<std::size_t>(width) + 2; }

// How many of the `limit` bytes at `from` equal `value`, counted from the first:
// eight at a time, the first differing byte found from the lowest set bit.
int CountEqual(const std::uint8_t* from, int limit, std::uint8_t value) {
  const std::uint64_t repeated = 0x0101010101010101ull * value;
  int count = 0;
  for (; count + 8 <= limit; count += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, from + count, 8);
    const std::uint64_t differ = eight ^ repeated;
    if (differ != 0) return count + std::countr_zero(differ) / 8;  // the lowest differing byte comes first
  }
  while (count < limit && from[count] == value) ++count;
  return count;
}

// The index of the first of the `limit` bytes at `from` that equals `value`, or `limit`.
// Short stretches are scanned in place; memchr pays off only on longer ones.
int FindByte(const std::uint8_t* from, int limit, std::uint8_t value) {
  constexpr int kInline = 8;
  const int near = std::min(limit, kInline);
  for (int i = 0; i < near; ++i)
    if (from[i] == value) return i;
  if (limit <= kInline) return limit;
  const void* found = std::memchr(from + kInline, value, static_cast<std::size_t>(limit - kInline));
  return found != nullptr ? static_cast<int>(static_cast<const std::uint8_t*>(found) - from) : limit;
}

// Literal runs only: every pixel is visible.
// A full run of 127 that more pixels follow is copied as a fixed 128 bytes,
// inline, in place of a call: the extra byte read lies in the row, and the
// extra byte written is overwritten by the next run's count.
std::uint8_t* EncodeOpaqueRow(const std::uint8_t* row, int width, std::uint8_t* out) {
  int column = 0;
  for (; width - column > dc6::kMaxRun; column += dc6::kMaxRun) {
    *out++ = static_cast<std::uint8_t>(dc6::kMaxRun);
    std::memcpy(out, row + column, dc6::kMaxRun + 1);
    out += dc6::kMaxRun;
  }
  for (; column < width;) {
    const int count = std::min(dc6::kMaxRun, width - column);
    *out++ = static_cast<std::uint8_t>(count);
    CopyBytes(out, row + column, static_cast<std::size_t>(count));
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
      const int run = 1 + CountEqual(row + column + 1, width - column - 1, transparent);
      if (column + run == width) break;  // trailing transparent pixels are left to the end-of-row code
      for (int left = run; left > 0; left -= dc6::kMaxRun) {
        const int count = std::min(left, dc6::kMaxRun);
        *out++ = static_cast<std::uint8_t>(dc6::kTransparentRunBase + count);
        column += count;
      }
      continue;
    }
    const int window = std::min(dc6::kMaxRun, width - column);
    // The literal stops at the first transparent pixel inside its window.
    const int count = 1 + FindByte(row + column + 1, window - 1, transparent);
    *out++ = static_cast<std::uint8_t>(count);
    // Away from the row's end a fixed 128 bytes are copied inline; what
    // follows the run overwrites the excess, which stays inside the row's room.
    if (width - column > dc6::kMaxRun)
      std::memcpy(out, row + column, dc6::kMaxRun + 1);
    else
      CopyBytes(out, row + column, static_cast<std::size_t>(count));
    out += count;
    column += count;
  }
  return out;
}

// The rectangle's rows must lie inside `pixels`; a width below 0 counts as 0.
int CheckedRectangle(ByteView pixels, int width, int height, int stride) {
  width = std::max(width, 0);
  // The rows read must lie inside the pixels handed in.
  const std::size_t last_row = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(std::max(stride, 0));
  if (width > 0 && (stride < width || pixels.size() < last_row + static_cast<std::size_t>(width)))
    throw std::invalid_argument("EncodeBlockDC6: rectangle outside the pixels");
  return width;
}

// One row's codes and its end-of-row code at `out`; returns the end of what it wrote.
struct RowEncoder {
  bool transparent_runs;
  std::uint8_t transparent;

  // Without a transparent index every pixel is visible.
  explicit RowEncoder(std::optional<int> transparent_index)
      : transparent_runs(transparent_index.has_value()),
        transparent(static_cast<std::uint8_t>(transparent_index.value_or(0))) {}

  std::uint8_t* operator()(const std::uint8_t* row, int width, std::uint8_t* out) const {
    out = transparent_runs ? EncodeRowWithTransparency(row, width, transparent, out) : EncodeOpaqueRow(row, width, out);
    *out++ = dc6::kEndOfRow;
    return out;
  }
};

}  // namespace

std::size_t MaxEncodedBlockDC6(int width, int height) {
  return height < 1 ? 0 : static_cast<std::size_t>(height) * MaxEncodedRow(std::max(width, 0));
}

// Contract: reads only the rectangle (which must lie inside `pixels`), puts
// each row's codes into room reserved on the stream, and writes nothing for a
// height below 1.
void EncodeBlockDC6(std::optional<int> transparent_index, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride) {
  if (height < 1) return;
  width = CheckedRectangle(pixels, width, height, stride);
  const RowEncoder encode_row(transparent_index);
  const std::size_t room = MaxEncodedRow(width);
  for (int r = height - 1; r >= 0; --r) {
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
    std::uint8_t* const start = stream.Reserve(room);
    stream.Commit(static_cast<std::size_t>(encode_row(row, width, start) - start));
  }
}

void EncodeBlockDC6(const RunSettings& state, ByteView pixels, OutputSink& stream, int width, int height,
                    int stride) {
  EncodeBlockDC6(TranscolIndex(state), pixels, stream, width, height, stride);
}

// The same codes into memory that the caller provides.
std::uint8_t* EncodeBlockDC6(const RunSettings& state, ByteView pixels, int width, int height, int stride,
                             std::uint8_t* out) {
  if (height < 1) return out;
  width = CheckedRectangle(pixels, width, height, stride);
  const RowEncoder encode_row(TranscolIndex(state));
  for (int r = height - 1; r >= 0; --r)
    out = encode_row(pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride), width, out);
  return out;
}

}  // namespace tilecast
