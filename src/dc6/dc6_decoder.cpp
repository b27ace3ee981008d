// DecodeBlockDC6 and CountBlockDC6: the run-code state machine of one block's pixel stream.
#include <algorithm>
#include <cstring>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"

namespace tilecast {
namespace {

// After this many notices of one kind in one block, the rest are only counted.
constexpr int kNoticesShown = 100;

// Counts a notice; true while it is to be printed.
bool ShowNotice(std::int64_t& count) { return count++ < kNoticesShown; }

void ReportNoticesLeftOut(std::FILE* console, std::int64_t count, const char* kind) {
  if (count > kNoticesShown)
    std::fprintf(console, "... %lld more \"%s\" notices in this block left out\n",
                 static_cast<long long>(count - kNoticesShown), kind);
}

// Contract: reads only inside `data` (stream start to end of file) and stops
// at the stream's `length`; hands `literal(row, column, bytes, count)` each
// literal run as it lands in the block's rectangle (cut at its right edge and
// at the end of the file), rows counted from the block's top. Notices go to
// `console`; returns how many were given.
//
// The loop is the one long function of this file: literal runs are handed
// over whole, clipped once per run rather than tested per pixel.
template <class Literal>
int WalkBlock(const std::array<int, 4>& termination, std::FILE* console, ByteView data, int length, int width,
              int height, const Literal& literal) {
  const std::uint8_t* const stream = data.data();
  const std::size_t file_left = data.size();
  const std::size_t stream_end = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), file_left);
  const std::int64_t block_width = std::max(width, 0);
  const int end_1 = termination[1];
  const int end_2 = termination[2];
  const int end_3 = termination[3];

  std::int64_t overruns = 0;  // notices of each kind, so that a damaged block cannot flood the console
  std::int64_t zero_bytes = 0;
  std::size_t pos = 0;
  std::int64_t column = 0;
  int row = height - 1;
  while (pos < stream_end && row >= 0) {
    const std::uint8_t code = stream[pos++];

    if (code == dc6::kEndOfRow) {
      // The block ends where an end-of-row code is followed by the trailer bytes.
      if (HasBytes(data, pos, dc6::kTrailerSize) && stream[pos] == end_1 && stream[pos + 1] == end_2 &&
          stream[pos + 2] == end_3)
        break;
      --row;
      column = 0;
      continue;
    }

    if (code > dc6::kTransparentRunBase) {
      const std::int64_t run = code - dc6::kTransparentRunBase;
      const std::int64_t step = std::min(run, block_width - column);
      column += step;
      if (run > step && ShowNotice(overruns)) std::fprintf(console, "span overrun @ %zX\n", pos);
      continue;
    }

    if (code == dc6::kInvalidCode) {
      if (ShowNotice(zero_bytes)) std::fputs("found byte 00\n", console);
      continue;
    }

    const std::int64_t run = code;
    const std::int64_t step = std::min(run, block_width - column);
    // Literal bytes stop at the end of the file.
    const std::int64_t copied = std::min<std::int64_t>(step, static_cast<std::int64_t>(file_left - pos));
    if (copied > 0) literal(row, column, stream + pos, copied);
    pos += static_cast<std::size_t>(copied);
    column += copied;
    // Literal data that would be read past the end of the file ends the block.
    if (copied < step) break;
    // Left-over literal bytes are not skipped: the next of them is read as a code.
    if (run > step && ShowNotice(overruns)) std::fprintf(console, "span overrun @ %zX\n", pos);
  }
  ReportNoticesLeftOut(console, overruns, "span overrun");
  ReportNoticesLeftOut(console, zero_bytes, "found byte 00");
  return static_cast<int>(std::min<std::int64_t>(overruns + zero_bytes, INT32_MAX));
}

}  // namespace

// Writes only pixels of the block's rectangle that also lie inside `picture`.
int DecodeBlockDC6(const std::array<int, 4>& termination, std::FILE* console, ByteView data, int length, int width,
                   int height, ImageBuffer& picture, int x, int y) {
  const std::int64_t block_width = std::max(width, 0);
  // Columns of the block that fall inside the picture (a joined picture may be narrower than a row of tiles).
  const std::int64_t visible_columns =
      x < 0 ? 0 : std::clamp<std::int64_t>(static_cast<std::int64_t>(picture.width) - x, 0, block_width);
  return WalkBlock(termination, console, data, length, width, height,
                   [&picture, x, y, visible_columns](int row, std::int64_t column, const std::uint8_t* bytes,
                                                     std::int64_t count) {
                     const std::int64_t picture_row = static_cast<std::int64_t>(y) + row;
                     const std::int64_t visible_end = std::min(column + count, visible_columns);
                     // The destination is formed only where a pixel lands: a row of a picture
                     // without columns has no storage to point into.
                     if (picture_row < 0 || picture_row >= picture.height || visible_end <= column) return;
                     std::uint8_t* const to = picture.Row(static_cast<int>(picture_row)) + x + column;
                     // Full runs, the bulk of an opaque block, are copied inline with a fixed length.
                     if (visible_end - column == dc6::kMaxRun)
                       std::memcpy(to, bytes, dc6::kMaxRun);
                     else
                       CopyBytes(to, bytes, static_cast<std::size_t>(visible_end - column));
                   });
}

int CountBlockDC6(const std::array<int, 4>& termination, std::FILE* console, ByteView data, int length, int width,
                  int height, std::array<std::uint64_t, 256>& counts) {
  // Eight tables taken in turn, fed from one 8-byte load: runs of one index do
  // not wait on the count they just raised. 32 bits hold every count, as a
  // block's stream is shorter than 2^31 bytes.
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  const int notices = WalkBlock(termination, console, data, length, width, height,
                                [&tables](int, std::int64_t, const std::uint8_t* bytes, std::int64_t count) {
                                  std::int64_t i = 0;
                                  for (; i + 8 <= count; i += 8) {
                                    std::uint64_t eight;
                                    std::memcpy(&eight, bytes + i, 8);
                                    for (std::size_t t = 0; t < tables.size(); ++t)
                                      ++tables[t][(eight >> (8 * t)) & 0xFF];
                                  }
                                  for (; i < count; ++i) ++tables[0][bytes[i]];
                                });
  for (std::size_t v = 0; v < counts.size(); ++v) {
    counts[v] = 0;
    for (const std::array<std::uint32_t, 256>& table : tables) counts[v] += table[v];
  }
  return notices;
}

}  // namespace tilecast
