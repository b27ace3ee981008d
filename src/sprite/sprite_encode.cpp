// EncodeSpriteDC6: the DC6 file of a manifest, each frame cut from its sheet.
//
// The block decoder ends a block at an end-of-row code followed by the last
// three termination bytes. With the usual bytes (EE EE EE) no row starts that
// way, but a file may carry any bytes; a row that would start with them is
// coded another way that decodes to the same pixels (a run split in two, or
// the transparent end of the row written out), so the rows above it are kept.
#include <algorithm>
#include <optional>
#include <utility>

#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

using RowCodes = std::vector<std::uint8_t>;  // one row's codes, its end-of-row code last
using Trailer = std::array<std::uint8_t, dc6::kTrailerSize>;

// Collects output into bytes the caller keeps: their memory serves frame after frame.
class KeptBytesSink final : public OutputSink {
 public:
  explicit KeptBytesSink(Bytes& contents) : OutputSink(4096), contents_(contents) { contents_.clear(); }

 protected:
  void WriteAt(std::uint64_t position, ByteView bytes) override { WriteIntoBytes(contents_, position, bytes); }

 private:
  Bytes& contents_;
};

// The codes of every row of the frame, in stream order (bottom row first),
// back to back in `all`; ends[j] is where row j's codes end.
struct EncodedRows {
  Bytes& all;
  std::vector<std::uint64_t> ends;
};

EncodedRows EncodeRows(int transcol, const ImageBuffer& sheet, const SpriteFrame& f, Bytes& all) {
  EncodedRows rows{all, {}};
  KeptBytesSink sink(all);
  for (int r = f.height - 1; r >= 0; --r) {
    ByteView row;
    if (f.width > 0) {
      const std::size_t start =
          static_cast<std::size_t>(f.y + r) * static_cast<std::size_t>(sheet.width) + static_cast<std::size_t>(f.x);
      row = ByteView(sheet.pixels).subspan(start, static_cast<std::size_t>(f.width));
    }
    EncodeBlockDC6(TranscolIndex(true, transcol), row, sink, f.width, 1, f.width);
    rows.ends.push_back(sink.Tell());
  }
  sink.Flush();
  return rows;
}

// Each row's codes apart, to be coded again one by one.
std::vector<RowCodes> SplitRows(const EncodedRows& encoded) {
  std::vector<RowCodes> rows;
  std::uint64_t start = 0;
  for (const std::uint64_t end : encoded.ends) {
    rows.emplace_back(encoded.all.begin() + static_cast<std::ptrdiff_t>(start),
                      encoded.all.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return rows;
}

// True when no row after the first begins, with what follows it in the
// stream, like the block's end: the encoder's codes then stand as they are.
bool NoRowStartsLikeBlockEnd(const EncodedRows& encoded, const Trailer& trailer) {
  const Bytes& all = encoded.all;
  for (std::size_t j = 1; j < encoded.ends.size(); ++j) {
    const auto start = static_cast<std::size_t>(encoded.ends[j - 1]);
    bool same = true;
    for (std::size_t k = 0; k < trailer.size() && same; ++k) {
      const std::size_t at = start + k;
      same = (at < all.size() ? all[at] : trailer[at - all.size()]) == trailer[k];
    }
    if (same) return false;
  }
  return true;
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

// A way of coding a row other than the encoder's: the first and the second
// run split after a pixel or two, and the transparent end of the row written
// out. Any row that can begin otherwise than with a given three bytes begins
// otherwise in one of these: a literal run of two or more or a transparent
// run of two or more changes its first byte when split after one pixel; a
// one-pixel run followed by a longer one changes the second run's count; a row
// of one pixel followed by its transparent end (or of none, "80") changes its
// last code when that end is written out.
struct RowVariant {
  int first_split;   // pixels split off the first run, 0 for none
  int second_split;  // pixels split off the run after it, 0 for none
  int trailing;      // 0: left to the end-of-row code; 1: one pixel written out; 2: as many as one run takes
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
  // A split of a run the row does not have.
  if ((splits[0] != 0 && items.empty()) || (splits[1] != 0 && items.size() < 2)) return std::nullopt;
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
  if (variant.trailing != 0) {
    if (trailing <= 0) return std::nullopt;
    const int run = variant.trailing == 1 ? 1 : std::min(trailing, dc6::kMaxRun);
    out.push_back(static_cast<std::uint8_t>(dc6::kTransparentRunBase + run));
  }
  out.push_back(dc6::kEndOfRow);
  return out;
}

// visible_from[j]: row j or a row after it in the stream sets a pixel, so that
// a block end before row j would lose it.
std::vector<bool> VisibleFrom(const std::vector<RowCodes>& rows) {
  std::vector<bool> visible_from(rows.size() + 1, false);
  for (std::size_t j = rows.size(); j-- > 0;) {
    const std::vector<RowItem> items = ParseRow(rows[j]);
    visible_from[j] = visible_from[j + 1] || std::any_of(items.begin(), items.end(), [](const RowItem& i) {
                        return i.literal;
                      });
  }
  return visible_from;
}

// True when the bytes from the start of row j on (through the rows after it,
// then the block's trailer) are the trailer: the end-of-row code before row j
// would end the block.
bool StartsLikeBlockEnd(const std::vector<RowCodes>& rows, std::size_t j, const Trailer& trailer) {
  std::size_t row = j, at = 0, past_rows = 0;
  for (const std::uint8_t wanted : trailer) {
    while (row < rows.size() && at >= rows[row].size()) {
      ++row;
      at = 0;
    }
    const std::uint8_t byte = row < rows.size() ? rows[row][at++] : trailer[past_rows++];
    if (byte != wanted) return false;
  }
  return true;
}

// Codes row j another way so that it no longer begins like the block's end;
// false when every way of coding it does. The rows after it stay as they are.
bool RecodeRow(std::vector<RowCodes>& rows, std::size_t j, int width, const Trailer& trailer) {
  const RowCodes original = rows[j];
  for (int first = 0; first <= 2; ++first)
    for (int second = 0; second <= 2; ++second)
      for (int trailing = 0; trailing <= 2; ++trailing) {
        std::optional<RowCodes> other = CodeRowAnotherWay(original, width, {first, second, trailing});
        if (!other) continue;
        rows[j] = std::move(*other);
        if (!StartsLikeBlockEnd(rows, j, trailer)) return true;
      }
  rows[j] = original;
  return false;
}

// The frame's pixel stream into `stream` (its memory used again), with no row
// that the decoder would take for the block's end; the lowest row that has
// to stay so, counted as in the stream, when one has to (nothing is printed
// here: frames may be coded on several threads at once).
// Rows are settled from the last in the stream (the top row) down: whether the
// block seems to end before row j depends only on row j and those after it.
std::optional<std::size_t> FrameStream(int transcol, const ImageBuffer& sheet, const SpriteFrame& f,
                                       const Trailer& trailer, Bytes& stream) {
  const EncodedRows encoded = EncodeRows(transcol, sheet, f, stream);
  if (NoRowStartsLikeBlockEnd(encoded, trailer)) return std::nullopt;
  std::vector<RowCodes> rows = SplitRows(encoded);
  const std::vector<bool> visible_from = VisibleFrom(rows);
  std::optional<std::size_t> lowest_clash;
  for (std::size_t j = rows.size(); j-- > 1;) {
    if (!visible_from[j] || !StartsLikeBlockEnd(rows, j, trailer) || RecodeRow(rows, j, f.width, trailer)) continue;
    lowest_clash = j;
  }
  stream.clear();
  for (const RowCodes& row : rows) stream.insert(stream.end(), row.begin(), row.end());
  return lowest_clash;
}

// The decoder stops at the first such end: what is lost is everything past the lowest one.
void ReportRowClash(const RunSettings& state, const SpriteFrame& f, std::optional<std::size_t> lowest_clash,
                    const Trailer& trailer) {
  if (!lowest_clash) return;
  std::fprintf(LossConsole(state),
               "Direction %i frame %i: rows above row %i cannot be told apart from the block's end "
               "(termination bytes %i %i %i); they will read back transparent\n",
               f.direction, f.frame, f.height - static_cast<int>(*lowest_clash), trailer[0], trailer[1], trailer[2]);
}

}  // namespace

SpriteDc6Encoder::SpriteDc6Encoder(const RunSettings& state, const SpriteHeader& header, int transcol,
                                   std::size_t frame_count, OutputSink& stream)
    : state_(state), transcol_(transcol), stream_(stream) {
  trailer_ = {static_cast<std::uint8_t>(header.termination[1]), static_cast<std::uint8_t>(header.termination[2]),
              static_cast<std::uint8_t>(header.termination[3])};
  Dc6HeaderFields file_header;
  file_header.version = header.version;
  file_header.flags = header.flags;
  file_header.encoding = header.encoding;
  for (std::size_t i = 0; i < header.termination.size(); ++i)
    file_header.termination[i] = static_cast<std::uint8_t>(header.termination[i]);
  file_header.directions = header.directions;
  file_header.block_count = header.frames;
  PutDc6Header(stream, file_header);
  table_start_ = stream.Tell();
  for (std::size_t i = 0; i < frame_count; ++i) stream.PutU32LE(0);
}

void SpriteDc6Encoder::Put(const SpriteFrame& f, const ImageBuffer& picture) {
  Code(f, picture, codes_);
  PutCoded(f, codes_);
}

void SpriteDc6Encoder::Code(const SpriteFrame& f, const ImageBuffer& picture, CodedFrame& coded) const {
  coded.lowest_clash = FrameStream(transcol_, picture, f, trailer_, coded.codes);
}

void SpriteDc6Encoder::PutCoded(const SpriteFrame& f, const CodedFrame& coded) {
  ReportRowClash(state_, f, coded.lowest_clash, trailer_);
  const Bytes& pixels = coded.codes;
  const std::uint64_t block_start = stream_.Tell();
  stream_.Seek(table_start_ + next_ * dc6::kOffsetEntrySize);
  stream_.PutU32LE(static_cast<std::uint32_t>(block_start));
  stream_.Seek(block_start);
  ++next_;
  const std::uint64_t block_end = block_start + dc6::block::kSize + pixels.size() + dc6::kTrailerSize;
  // The file's offsets are 32-bit: a file that would pass them is refused (the caller's file is then dropped).
  if (block_end > kMaxDc6Bytes)
    FatalError(ErrorDetail("Its DC6 file would pass " + std::to_string(kMaxDc6Bytes) +
                           " bytes, which the file's 32-bit offsets reach at most"),
               "Sprite too large for dc6: direction %i frame %i ends past the limit\n", f.direction, f.frame);
  const Dc6BlockFields fields = {.flip = f.flip,
                                 .width = f.width,
                                 .height = f.height,
                                 .offset_x = f.offset_x,
                                 .offset_y = f.offset_y,
                                 .reserved = f.reserved,
                                 .next_block = static_cast<std::uint32_t>(block_end),
                                 .length = static_cast<std::uint32_t>(pixels.size())};
  StoreDc6BlockHeader(stream_.Reserve(dc6::block::kSize), fields);
  stream_.Commit(dc6::block::kSize);
  stream_.Write(pixels);
  stream_.Write(trailer_);
}

void EncodeSpriteDC6(const RunSettings& state, const SpriteManifest& manifest, const ImageBuffer& sheet,
                     OutputSink& stream) {
  SpriteDc6Encoder encoder(state, manifest.header, manifest.transcol, manifest.frames.size(), stream);
  for (const SpriteFrame& f : manifest.frames) encoder.Put(f, sheet);
}

}  // namespace tilecast
