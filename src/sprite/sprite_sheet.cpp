// BuildSpriteSheet: every frame of a DC6 sprite on one picture, one row of
// cells per direction and one column per frame, each frame at its offsets
// from an origin that all cells share.
#include <array>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/image_buffer.h"
#include "common/memory_limit.h"
#include "common/ordered_work.h"
#include "dc6/dc6.h"
#include "dc6/dc6_format.h"
#include "picture/picture_output.h"
#include "sprite/sprite.h"

namespace tilecast {
namespace {

// The frame's own fields, as its block header gives them; its place on the sheet comes later.
SpriteFrame ReadFrameFields(ByteView block, int direction, int frame) {
  SpriteFrame fields;
  fields.direction = direction;
  fields.frame = frame;
  fields.flip = ReadU32LE(block, dc6::block::kFlip);
  fields.width = ReadI32LE(block, dc6::block::kWidth);
  fields.height = ReadI32LE(block, dc6::block::kHeight);
  fields.offset_x = ReadI32LE(block, dc6::block::kOffsetX);
  fields.offset_y = ReadI32LE(block, dc6::block::kOffsetY);
  fields.reserved = ReadU32LE(block, dc6::block::kReserved);
  return fields;
}

SpriteHeader ReadHeaderFields(const LoadedDc6& dc6) {
  const ByteView file = dc6.file;
  SpriteHeader header;
  header.version = ReadI32LE(file, dc6::header::kVersion);
  header.flags = ReadU32LE(file, dc6::header::kFlags);
  header.encoding = ReadU32LE(file, dc6::header::kEncoding);
  header.termination = dc6.termination;
  header.directions = ReadI32LE(file, dc6::header::kDirections);
  header.frames = ReadI32LE(file, dc6::header::kBlockCount);
  return header;
}

// Where the cells go and how each frame sits in its cell.
struct SheetLayout {
  std::int64_t cell_width = 1;
  std::int64_t cell_height = 1;
  bool shared_origin = true;     // false: every frame at the top-left of its cell
  std::int64_t origin_left = 0;  // the shared box, in the sprite's coordinates
  std::int64_t origin_top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

std::int64_t CellsAlong(std::int64_t cells, std::int64_t cell) { return cells * cell + (cells - 1) * kSheetGutter; }

// A sheet the picture format can describe, memory can hold and the run's pixel limit allows.
bool SheetFits(const RunSettings& state, std::int64_t width, std::int64_t height) {
  if (!PictureSizeFits(state, width, height)) return false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return MemoryCanHold(pixels) && (state.max_pixels == 0 || pixels <= state.max_pixels);
}

SheetLayout LayOutSheet(const RunSettings& state, const SpriteHeader& header,
                        const std::vector<SpriteFrame>& frames) {
  // The box that holds every frame drawn at its offsets, and the largest frame.
  std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
  std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
  std::int64_t widest = 1, tallest = 1;
  for (const SpriteFrame& f : frames) {
    if (f.Empty()) continue;
    left = std::min<std::int64_t>(left, f.offset_x);
    right = std::max<std::int64_t>(right, std::int64_t{f.offset_x} + f.width);
    top = std::min<std::int64_t>(top, std::int64_t{f.offset_y} - f.height + 1);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{f.offset_y} + 1);
    widest = std::max<std::int64_t>(widest, f.width);
    tallest = std::max<std::int64_t>(tallest, f.height);
  }
  SheetLayout layout;
  if (right > left) {
    layout.cell_width = right - left;
    layout.cell_height = bottom - top;
    layout.origin_left = left;
    layout.origin_top = top;
  }
  const std::int64_t across = header.frames;
  const std::int64_t down = header.DirectionCount();
  layout.width = CellsAlong(across, layout.cell_width);
  layout.height = CellsAlong(down, layout.cell_height);
  // Wild offsets make the shared box too large: cells of the largest frame's size instead.
  const bool editors_open_it = layout.width <= kEditorSideLimit && layout.height <= kEditorSideLimit;
  if (!editors_open_it || !SheetFits(state, layout.width, layout.height)) {
    if (!editors_open_it)
      std::fprintf(state.console,
                   "Frames at their offsets make a %lld x %lld sheet, more than editors open (%i x %i): every frame "
                   "goes to the top left of a cell of the largest frame's size\n",
                   static_cast<long long>(layout.width), static_cast<long long>(layout.height), kEditorSideLimit,
                   kEditorSideLimit);
    layout.shared_origin = false;
    layout.cell_width = widest;
    layout.cell_height = tallest;
    layout.width = CellsAlong(across, widest);
    layout.height = CellsAlong(down, tallest);
  }
  return layout;
}

SheetCells Cells(const SheetLayout& layout) {
  SheetCells cells;
  cells.width = layout.cell_width;
  cells.height = layout.cell_height;
  cells.gutter = kSheetGutter;
  cells.shared_origin = layout.shared_origin;
  if (layout.shared_origin) {
    cells.origin_x = -layout.origin_left;
    cells.origin_y = -layout.origin_top;
  }
  return cells;
}

// The sheet, unless only animations are asked for, and every frame's cell in the animations.
std::uint64_t PixelsWritten(const RunSettings& state, const SheetLayout& layout, const SpriteHeader& header) {
  std::uint64_t pixels = 0;
  if (SheetPictureWritten(state))
    pixels += static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
  // An Aseprite file holds every frame on a canvas of the cell's size, as the animations do.
  if (state.gif || state.aseprite)
    pixels += static_cast<std::uint64_t>(header.FrameCount()) * static_cast<std::uint64_t>(layout.cell_width) *
              static_cast<std::uint64_t>(layout.cell_height);
  return pixels;
}

void PlaceFrame(const SheetLayout& layout, SpriteFrame& f) {
  f.x = f.frame * (layout.cell_width + kSheetGutter);
  f.y = f.direction * (layout.cell_height + kSheetGutter);
  if (!layout.shared_origin || f.Empty()) return;
  f.x += f.offset_x - layout.origin_left;
  f.y += std::int64_t{f.offset_y} - f.height + 1 - layout.origin_top;
}

using IndexCounts = std::array<std::uint64_t, 256>;

// How many visible pixels of each index each block holds: those its stream
// sets. The blocks are counted side by side on the work pool, with no
// picture made; the notices of a damaged block are given here, in block
// order, by decoding its stream once more onto no picture.
std::vector<IndexCounts> CountVisible(const RunSettings& state, const LoadedDc6& dc6) {
  const auto blocks = static_cast<std::size_t>(std::max(0, dc6.block_count));
  std::vector<IndexCounts> counts(blocks);
  std::vector<Dc6Block> selected;
  for (std::size_t i = 0; i < blocks; ++i) selected.push_back(ReadBlockDC6(dc6.blocks[i]));
  struct Notices {
    bool given = false;
  };
  const auto count = [&dc6, &counts, &selected](std::size_t i, Notices& notices) {
    const Dc6Block& block = selected[i];
    notices.given = false;
    // A frame without pixels is never decoded, and gives no notices.
    if (block.width <= 0 || block.height <= 0) return;
    notices.given = CountBlockDC6(dc6.termination, DiscardingConsole(), block.data, block.length, block.width,
                                  block.height, counts[i]) != 0;
  };
  InOrderOnPool<Notices>(blocks, count, [&state, &dc6, &selected](std::size_t i, const Notices& notices) {
    if (!notices.given) return;
    const Dc6Block& block = selected[i];
    ImageBuffer nowhere;
    DecodeBlockDC6(dc6.termination, state.console, block.data, block.length, block.width, block.height, nowhere, 0,
                   0);
  });
  return counts;
}

// An index no visible pixel uses, the lowest such; when every index is in use, the least used.
int PickTransparentIndex(const std::vector<IndexCounts>& counts) {
  IndexCounts total{};
  for (const IndexCounts& frame : counts)
    for (std::size_t i = 0; i < total.size(); ++i) total[i] += frame[i];
  return static_cast<int>(std::min_element(total.begin(), total.end()) - total.begin());
}

// At most this many frames are named; the rest are counted in one line.
constexpr int kClashesShown = 100;

void ReportClash(const RunSettings& state, const SpriteManifest& manifest, const std::vector<IndexCounts>& counts) {
  const auto index = static_cast<std::size_t>(manifest.transcol);
  int clashes = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i][index] == 0) continue;
    if (clashes == 0)
      std::fprintf(LossConsole(state),
                   "Transparent index %i is also a visible colour; these pixels will come back transparent:\n",
                   manifest.transcol);
    if (clashes++ >= kClashesShown) continue;
    const SpriteFrame& f = manifest.frames[i];
    std::fprintf(LossConsole(state), "  direction %i frame %i: %s\n", f.direction, f.frame,
                 Counted(counts[i][index], "pixel").c_str());
  }
  if (clashes > kClashesShown)
    std::fprintf(LossConsole(state), "  ... and %s\n",
                 Counted(static_cast<std::uint64_t>(clashes - kClashesShown), "more frame").c_str());
}

}  // namespace

bool SheetPictureWritten(const RunSettings& state) { return state.sheet || (!state.gif && !state.aseprite); }

SpriteManifest LayOutSpriteFrames(const RunSettings& state, const LoadedDc6& dc6, const std::string& sheet_name) {
  SpriteManifest manifest;
  manifest.sheet = sheet_name;
  manifest.header = ReadHeaderFields(dc6);
  const int frames = manifest.header.frames;
  for (int i = 0; i < dc6.block_count; ++i)
    manifest.frames.push_back(ReadFrameFields(dc6.blocks[static_cast<std::size_t>(i)], i / frames, i % frames));

  const SheetLayout layout = LayOutSheet(state, manifest.header, manifest.frames);
  for (SpriteFrame& f : manifest.frames) PlaceFrame(layout, f);
  manifest.cells = Cells(layout);
  // A sheet the picture format cannot hold, or the run may not write, is refused before memory is spent on it.
  if (SheetPictureWritten(state)) CheckPictureSize(state, layout.width, layout.height);
  CheckOutputPixels(state, PixelsWritten(state, layout, manifest.header));

  const std::vector<IndexCounts> counts = CountVisible(state, dc6);
  manifest.transcol = state.transparency ? FillIndex(state) : PickTransparentIndex(counts);
  ReportClash(state, manifest, counts);
  return manifest;
}

SpriteSheet BuildSpriteSheet(const RunSettings& state, const LoadedDc6& dc6, const std::string& sheet_name) {
  SpriteSheet sheet;
  sheet.manifest = LayOutSpriteFrames(state, dc6, sheet_name);
  const SpriteManifest& manifest = sheet.manifest;
  const SheetCells& cells = manifest.cells;
  const std::int64_t width = CellsAlong(manifest.header.frames, cells.width);
  const std::int64_t height = CellsAlong(manifest.header.DirectionCount(), cells.height);
  sheet.picture = NewUnfilledImageBuffer(width, height);
  std::memset(sheet.picture.pixels.data(), manifest.transcol, sheet.picture.pixels.size());
  for (int i = 0; i < dc6.block_count; ++i) {
    const SpriteFrame& f = manifest.frames[static_cast<std::size_t>(i)];
    if (f.Empty()) continue;
    const Dc6Block block = ReadBlockDC6(dc6.blocks[static_cast<std::size_t>(i)]);
    // The notices of each block were given while its pixels were counted.
    DecodeBlockDC6(dc6.termination, DiscardingConsole(), block.data, block.length, f.width, f.height, sheet.picture,
                   static_cast<int>(f.x), static_cast<int>(f.y));
  }
  return sheet;
}

ByteView SheetCellPixels(const SpriteSheet& sheet, int direction, int frame) {
  const SheetCells& cells = sheet.manifest.cells;
  const std::int64_t left = frame * (cells.width + cells.gutter);
  const std::int64_t top = direction * (cells.height + cells.gutter);
  // A cell beyond the sheet would be read past its end.
  if (left + cells.width > sheet.picture.width || top + cells.height > sheet.picture.height)
    throw std::invalid_argument("SheetCellPixels: the cell lies outside the sheet");
  return ByteView(sheet.picture.pixels)
      .subspan(static_cast<std::size_t>(top) * static_cast<std::size_t>(sheet.picture.width) +
               static_cast<std::size_t>(left));
}

ImageBuffer CutSheetCell(const SpriteSheet& sheet, int direction, int frame) {
  const SheetCells& cells = sheet.manifest.cells;
  const ByteView pixels = SheetCellPixels(sheet, direction, frame);
  ImageBuffer cell = NewUnfilledImageBuffer(cells.width, cells.height);
  const auto stride = static_cast<std::size_t>(sheet.picture.width);
  for (int y = 0; y < cell.height; ++y)
    std::memcpy(cell.Row(y), pixels.data() + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(cell.width));
  return cell;
}

Bytes DrawnSheet(const SpriteManifest& manifest, ByteSource& dc6, int width, int height) {
  Dc6FileFacts facts;
  try {
    facts = ReadDc6SpriteFacts(dc6);
  } catch (const FatalErrorReport&) {
    return {};  // not a DC6 file after all
  }
  if (facts.block_count != static_cast<int>(manifest.frames.size())) return {};
  ImageBuffer sheet = NewUnfilledImageBuffer(width, height);
  std::memset(sheet.pixels.data(), manifest.transcol, sheet.pixels.size());
  for (std::size_t i = 0; i < facts.blocks.size(); ++i) {
    const SpriteFrame& f = manifest.frames[i];
    const Dc6BlockFacts& block = facts.blocks[i];
    // A frame resized in the manifest is not the block any more; one outside the sheet is drawn nowhere.
    if (f.Empty() || block.width != f.width || block.height != f.height || f.x + f.width > width ||
        f.y + f.height > height)
      continue;
    const Dc6Block stream = ReadStreamedBlockDC6(dc6, block);
    DecodeBlockDC6(facts.termination, DiscardingConsole(), stream.data, stream.length, f.width, f.height, sheet,
                   static_cast<int>(f.x), static_cast<int>(f.y));
  }
  return std::move(sheet.pixels);
}

namespace {

// A rectangle on the sheet, empty when right <= left or bottom <= top.
struct Box {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  void Take(std::int64_t x, std::int64_t y) {
    if (Empty()) {
      *this = {x, y, x + 1, y + 1};
      return;
    }
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
  }
  void Take(const Box& other) {
    if (other.Empty()) return;
    Take(other.left, other.top);
    Take(other.right - 1, other.bottom - 1);
  }
  bool Holds(const Box& other) const {
    return other.Empty() || (!Empty() && other.left >= left && other.top >= top && other.right <= right &&
                             other.bottom <= bottom);
  }
};

// The frame's new offsets once its rectangle is `painted`: its pixels stay where they were drawn from the origin.
std::optional<std::array<std::int64_t, 2>> OffsetsOf(const SpriteFrame& f, const Box& cell, const SheetCells& cells,
                                                    const Box& painted) {
  std::int64_t x = 0, y = 0;
  if (!f.Empty()) {
    x = f.offset_x + (painted.left - f.x);
    y = f.offset_y + (painted.bottom - (f.y + f.height));
  } else if (cells.shared_origin) {
    x = painted.left - cell.left - cells.origin_x;
    y = painted.bottom - 1 - cell.top - cells.origin_y;
  } else {
    // An empty frame of a sheet without a shared origin lies at the top-left of its cell, no rows tall.
    x = f.offset_x + (painted.left - cell.left);
    y = f.offset_y + (painted.bottom - cell.top);
  }
  const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(x) || !fits(y)) return std::nullopt;
  return std::array<std::int64_t, 2>{x, y};
}

void MarkKept(std::vector<bool>& kept, int sheet_width, const SpriteFrame& f) {
  if (f.Empty()) return;
  for (std::int64_t y = f.y; y < f.y + f.height; ++y)
    for (std::int64_t x = f.x; x < f.x + f.width; ++x)
      kept[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet_width) + static_cast<std::size_t>(x)] = true;
}

}  // namespace

const SpriteFrame* FrameAt(const SpriteManifest& manifest, std::int64_t x, std::int64_t y) {
  const SheetCells& cells = manifest.cells;
  if (cells.width > 0 && cells.height > 0 && x >= 0 && y >= 0) {
    const std::int64_t column = x / (cells.width + cells.gutter), row = y / (cells.height + cells.gutter);
    const bool in_cell = x % (cells.width + cells.gutter) < cells.width && y % (cells.height + cells.gutter) < cells.height;
    if (in_cell && column < manifest.header.frames && row < manifest.header.DirectionCount())
      return &manifest.frames[static_cast<std::size_t>(row * manifest.header.frames + column)];
  }
  for (const SpriteFrame& f : manifest.frames)
    if (!f.Empty() && x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return &f;
  return nullptr;
}

namespace {

// Grows frame `f` over the pixels painted in its cell outside its rectangle,
// its offsets following (one notice); a frame moved out of its cell by hand
// keeps its rectangle.
void GrowFrameOverItsCell(const RunSettings& state, const SheetCells& cells, int transcol,
                          const ImageBuffer& sheet, SpriteFrame& f) {
  Box cell{f.frame * (cells.width + cells.gutter), f.direction * (cells.height + cells.gutter), 0, 0};
  cell.right = std::min<std::int64_t>(cell.left + cells.width, sheet.width);
  cell.bottom = std::min<std::int64_t>(cell.top + cells.height, sheet.height);
  const Box frame{f.x, f.y, f.x + f.width, f.y + f.height};
  if (cell.Empty() || !cell.Holds(frame)) return;
  Box painted = frame;
  for (std::int64_t y = cell.top; y < cell.bottom; ++y) {
    const std::uint8_t* row = sheet.Row(static_cast<int>(y));
    for (std::int64_t x = cell.left; x < cell.right; ++x)
      if (row[x] != transcol) painted.Take(x, y);
  }
  if (frame.Holds(painted)) return;
  const std::optional<std::array<std::int64_t, 2>> offsets = OffsetsOf(f, cell, cells, painted);
  if (!offsets) return;
  f.x = painted.left;
  f.y = painted.top;
  f.width = static_cast<std::int32_t>(painted.right - painted.left);
  f.height = static_cast<std::int32_t>(painted.bottom - painted.top);
  f.offset_x = static_cast<std::int32_t>((*offsets)[0]);
  f.offset_y = static_cast<std::int32_t>((*offsets)[1]);
  std::fprintf(state.console,
               "Direction %i frame %i: pixels painted outside its rectangle are kept: it grows to %i x %i, its "
               "offsets to %i, %i\n",
               f.direction, f.frame, f.width, f.height, f.offset_x, f.offset_y);
}

}  // namespace

namespace {

// Where a pixel outside every frame's rectangle lies in the grid of cells.
std::string GridPlace(const SpriteManifest& manifest, std::uint64_t x, std::uint64_t y) {
  const SheetCells& cells = manifest.cells;
  const auto pitch_x = static_cast<std::uint64_t>(cells.width + cells.gutter);
  const auto pitch_y = static_cast<std::uint64_t>(cells.height + cells.gutter);
  const std::uint64_t column = x / pitch_x, row = y / pitch_y;
  if (column >= static_cast<std::uint64_t>(manifest.header.frames) ||
      row >= static_cast<std::uint64_t>(manifest.header.DirectionCount()))
    return "beyond the last cell";
  if (x % pitch_x >= static_cast<std::uint64_t>(cells.width) || y % pitch_y >= static_cast<std::uint64_t>(cells.height))
    return "in a gutter between the cells";
  return "in direction " + std::to_string(row) + " frame " + std::to_string(column) + "'s cell, outside its rectangle";
}

}  // namespace

void KeepPaintedPixels(const RunSettings& state, SpriteManifest& manifest, const ImageBuffer& sheet,
                       LeftOutPixels unmatched) {
  const SheetCells& cells = manifest.cells;
  const bool has_grid = cells.width > 0 && cells.height > 0;
  // Which pixels some frame keeps: the others, not of the transparent index, are left out.
  std::vector<bool> kept(sheet.pixels.size(), false);
  for (SpriteFrame& f : manifest.frames) {
    if (has_grid) GrowFrameOverItsCell(state, cells, manifest.transcol, sheet, f);
    MarkKept(kept, sheet.width, f);
  }
  LeftOutPixels left_out = unmatched;
  for (std::size_t p = 0; p < sheet.pixels.size(); ++p)
    if (!kept[p] && sheet.pixels[p] != manifest.transcol) left_out.Take(p);
  if (left_out.count == 0) return;
  const auto width = static_cast<std::uint64_t>(sheet.width);
  const std::string left_out_words =
      Counted(left_out.count, "pixel of the sheet lies outside every frame's rectangle and is",
              "pixels of the sheet lie outside every frame's rectangle and are");
  const auto x = static_cast<unsigned long long>(left_out.first % width);
  const auto y = static_cast<unsigned long long>(left_out.first / width);
  if (has_grid)
    std::fprintf(LossConsole(state), "%s left out, the first at x %llu, y %llu, %s\n", left_out_words.c_str(), x, y,
                 GridPlace(manifest, left_out.first % width, left_out.first / width).c_str());
  else
    // Without the grid no cell is known to grow a frame over.
    std::fprintf(LossConsole(state),
                 "%s left out, the first at x %llu, y %llu: the manifest has no \"cell\" record to grow the frames "
                 "over\n",
                 left_out_words.c_str(), x, y);
}

}  // namespace tilecast
