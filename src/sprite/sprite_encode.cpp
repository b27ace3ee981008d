// EncodeSpriteDC6: the DC6 file of a manifest, each frame cut from its sheet.
//
// The block decoder ends a block at an end-of-row code followed by the last
// three termination bytes. With the usual bytes (EE EE EE) no row starts that
// way, but a file may carry any bytes; a row that would start with them is
// coded another way that decodes to the same pixels (a run split in two, or
// the transparent end of the row written out), so the rows above it are kept.
#include <algorithm>
#include <optional>

#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "driver/services.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

using RowCodes = std::vector<std::uint8_t>;  // one row's codes, its end-of-row code last
using Trailer = std::array<std::uint8_t, dc6::kTrailerSize>;

// The codes of every row of the frame, in stream order (bottom row first).
std::vector<RowCodes> EncodeRows(const ConversionState& encoding, const ImageBuffer& sheet, const SpriteFrame& f) {
  std::vector<RowCodes> rows;
  // A small window to start with: most frames are small, and it grows for a long row.
  MemorySink sink(4096);
  std::vector<std::uint64_t> ends;
  for (int r = f.height - 1; r >= 0; --r) {
    ByteView row;
    if (f.width > 0) {
      const std::size_t start =
          static_cast<std::size_t>(f.y + r) * static_cast<std::size_t>(sheet.width) + static_cast<std::size_t>(f.x);
      row = ByteView(sheet.pixels).subspan(start, static_cast<std::size_t>(f.width));
    }
    EncodeBlockDC6(encoding, row, sink, f.width, 1, f.width);
    ends.push_back(sink.Tell());
  }
  const Bytes& all = sink.Contents();
  std::uint64_t start = 0;
  for (const std::uint64_t end : ends) {
    rows.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return rows;
}

// One code of a row: a literal run (its bytes at `data` in the row) or a transparent run.
struct RowItem {
  bool literal = false;
  int count = 0;
  std::size_t data = 0;
};

std::vector<RowItem> ParseRow(const RowCodes& row) {
  std::vector<RowItem> items;
  for (std::size_t at = 0; at < row.size() && row[at] != dc6::kEndOfRow;) {
    const std::uint8_t code = row[at];
    if (code > dc6::kTransparentRunBase) {
      items.push_back({false, code - dc6::kTransparentRunBase, 0});
      at += 1;
    } else {
      items.push_back({true, code, at + 1});
      at += 1 + code;
    }
  }
  return items;
}

// A way of coding a row other than the encoder's: the first (and second) run
// split after a few pixels, and the transparent end of the row written out.
struct RowVariant {
  int first_split;   // pixels split off the first run, 0 for none
  int second_split;  // pixels split off the run after it, 0 for none
  int trailing;      // 0: left to the end-of-row code; 1: one pixel written out; 2: as many as one run takes
};

constexpr RowVariant kVariants[] = {
    {1, 0, 0}, {0, 0, 2}, {0, 0, 1}, {1, 0, 2}, {1, 0, 1}, {2, 0, 0}, {1, 1, 0}, {2, 0, 2}, {1, 1, 2}, {1, 1, 1},
};

void PutItem(RowCodes& out, const RowCodes& row, const RowItem& item, int skip, int count) {
  if (item.literal) {
    out.push_back(static_cast<std::uint8_t>(count));
    const auto from = row.begin() + static_cast<std::ptrdiff_t>(item.data) + skip;
    out.insert(out.end(), from, from + count);
  } else {
    out.push_back(static_cast<std::uint8_t>(dc6::kTransparentRunBase + count));
  }
}

std::optional<RowCodes> CodeRowAnotherWay(const RowCodes& row, int width, const RowVariant& variant) {
  const std::vector<RowItem> items = ParseRow(row);
  int covered = 0;
  for (const RowItem& item : items) covered += item.count;
  const int trailing = width - covered;
  const int splits[2] = {variant.first_split, variant.second_split};
  RowCodes out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int split = i < 2 ? splits[i] : 0;
    if (split == 0) {
      PutItem(out, row, items[i], 0, items[i].count);
      continue;
    }
    // A run too short to split leaves this variant to the others.
    if (items[i].count <= split) return std::nullopt;
    PutItem(out, row, items[i], 0, split);
    PutItem(out, row, items[i], split, items[i].count - split);
  }
  // A split of a run the row does not have.
  if ((splits[0] != 0 && items.empty()) || (splits[1] != 0 && items.size() < 2)) return std::nullopt;
  if (variant.trailing != 0) {
    if (trailing <= 0) return std::nullopt;
    const int run = variant.trailing == 1 ? 1 : std::min(trailing, dc6::kMaxRun);
    out.push_back(static_cast<std::uint8_t>(dc6::kTransparentRunBase + run));
  }
  out.push_back(dc6::kEndOfRow);
  return out;
}

class BlockEndGuard {
 public:
  BlockEndGuard(std::vector<RowCodes>& rows, const Trailer& trailer) : rows_(rows), trailer_(trailer) {
    // visible_after_[k]: a row after row k sets a pixel, so a block end there would lose it.
    visible_after_.assign(rows_.size(), false);
    for (std::size_t k = rows_.size(); k-- > 1;) {
      const std::vector<RowItem> items = ParseRow(rows_[k]);
      const bool sets_pixels = std::any_of(items.begin(), items.end(), [](const RowItem& i) { return i.literal; });
      visible_after_[k - 1] = sets_pixels || (k < rows_.size() - 1 && visible_after_[k]);
    }
  }

  // True when the end-of-row code of row k would be read as the end of the block and lose pixels.
  bool EndsEarly(std::size_t k) const {
    if (k + 1 >= rows_.size() || !visible_after_[k]) return false;
    std::size_t row = k + 1, at = 0, past_rows = 0;
    for (std::size_t i = 0; i < trailer_.size(); ++i) {
      while (row < rows_.size() && at >= rows_[row].size()) {
        ++row;
        at = 0;
      }
      // Past the last row come the block's own trailer bytes.
      const std::uint8_t byte = row < rows_.size() ? rows_[row][at++] : trailer_[past_rows++];
      if (byte != trailer_[i]) return false;
    }
    return true;
  }

  // Recodes one of the rows that the bytes after row k's end come from, so that
  // no end-of-row code from k - 2 to that row ends the block early.
  bool Mend(std::size_t k, int width) {
    for (std::size_t j = k + 1; j < rows_.size() && j <= k + trailer_.size(); ++j) {
      const RowCodes original = rows_[j];
      for (const RowVariant& variant : kVariants) {
        std::optional<RowCodes> other = CodeRowAnotherWay(original, width, variant);
        if (!other) continue;
        rows_[j] = std::move(*other);
        if (CleanBefore(j)) return true;
      }
      rows_[j] = original;
    }
    return false;
  }

 private:
  // No end-of-row code whose following bytes reach into row j ends the block early.
  bool CleanBefore(std::size_t j) const {
    const std::size_t first = j >= trailer_.size() ? j - trailer_.size() : 0;
    for (std::size_t b = first; b < j; ++b)
      if (EndsEarly(b)) return false;
    return true;
  }

  std::vector<RowCodes>& rows_;
  const Trailer& trailer_;
  std::vector<bool> visible_after_;
};

// The frame's pixel stream, with no row that the decoder would take for the block's end.
Bytes FrameStream(const ConversionState& encoding, const ImageBuffer& sheet, const SpriteFrame& f,
                  const Trailer& trailer) {
  std::vector<RowCodes> rows = EncodeRows(encoding, sheet, f);
  BlockEndGuard guard(rows, trailer);
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    if (!guard.EndsEarly(k) || guard.Mend(k, f.width)) continue;
    std::fprintf(encoding.console,
                 "Direction %i frame %i: rows above row %i cannot be told apart from the block's end "
                 "(termination bytes %i %i %i); they will read back transparent\n",
                 f.direction, f.frame, f.height - 1 - static_cast<int>(k), trailer[0], trailer[1], trailer[2]);
    break;
  }
  Bytes stream;
  for (const RowCodes& row : rows) stream.insert(stream.end(), row.begin(), row.end());
  return stream;
}

}  // namespace

void EncodeSpriteDC6(const ConversionState& state, const SpriteManifest& manifest, const ImageBuffer& sheet,
                     OutputSink& stream) {
  ConversionState encoding;
  encoding.transparency = true;
  encoding.transcol = manifest.transcol;
  encoding.console = state.console;

  const SpriteHeader& header = manifest.header;
  const Trailer trailer = {static_cast<std::uint8_t>(header.termination[1]),
                           static_cast<std::uint8_t>(header.termination[2]),
                           static_cast<std::uint8_t>(header.termination[3])};
  std::uint8_t* out = stream.Reserve(dc6::header::kSize);
  StoreU32LE(out + dc6::header::kVersion, static_cast<std::uint32_t>(header.version));
  StoreU32LE(out + dc6::header::kFlags, header.flags);
  StoreU32LE(out + dc6::header::kEncoding, header.encoding);
  for (std::size_t i = 0; i < header.termination.size(); ++i)
    out[dc6::header::kTermination + i] = static_cast<std::uint8_t>(header.termination[i]);
  StoreU32LE(out + dc6::header::kDirections, static_cast<std::uint32_t>(header.directions));
  StoreU32LE(out + dc6::header::kBlockCount, static_cast<std::uint32_t>(header.frames));
  stream.Commit(dc6::header::kSize);
  const std::uint64_t table_start = stream.Tell();
  for (std::size_t i = 0; i < manifest.frames.size(); ++i) stream.PutU32LE(0);

  for (std::size_t i = 0; i < manifest.frames.size(); ++i) {
    const SpriteFrame& f = manifest.frames[i];
    const Bytes pixels = FrameStream(encoding, sheet, f, trailer);
    const std::uint64_t block_start = stream.Tell();
    stream.Seek(table_start + i * dc6::kOffsetEntrySize);
    stream.PutU32LE(static_cast<std::uint32_t>(block_start));
    stream.Seek(block_start);
    const std::uint64_t block_end = block_start + dc6::block::kSize + pixels.size() + dc6::kTrailerSize;
    // The file's offsets are 32-bit: a file that would pass them is refused (the caller's file is then dropped).
    if (block_end > kMaxDc6Bytes)
      FatalError(ErrorDetail("Its DC6 file would pass " + std::to_string(kMaxDc6Bytes) +
                             " bytes, which the file's 32-bit offsets reach at most"),
                 "Sprite too large for dc6: direction %i frame %i ends past the limit\n", f.direction, f.frame);
    std::uint8_t* fields = stream.Reserve(dc6::block::kSize);
    StoreU32LE(fields + dc6::block::kFlip, f.flip);
    StoreU32LE(fields + dc6::block::kWidth, static_cast<std::uint32_t>(f.width));
    StoreU32LE(fields + dc6::block::kHeight, static_cast<std::uint32_t>(f.height));
    StoreU32LE(fields + dc6::block::kOffsetX, static_cast<std::uint32_t>(f.offset_x));
    StoreU32LE(fields + dc6::block::kOffsetY, static_cast<std::uint32_t>(f.offset_y));
    StoreU32LE(fields + dc6::block::kReserved, f.reserved);
    StoreU32LE(fields + dc6::block::kNextBlock, static_cast<std::uint32_t>(block_end));
    StoreU32LE(fields + dc6::block::kLength, static_cast<std::uint32_t>(pixels.size()));
    stream.Commit(dc6::block::kSize);
    stream.Write(pixels);
    stream.Write(trailer);
  }
}

}  // namespace tilecast
