// Sprites both ways: every direction and frame of a DC6 file laid out on one
// sheet picture with a manifest of what the picture cannot show, and the DC6
// file rebuilt from the two.
//
// The round trip keeps every header and block field (all but next_block and
// length, which are computed) and every pixel, transparent ones included, as
// long as the transparent index is used by no visible pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.h"
#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast {

struct LoadedDc6;

// The DC6 header fields a sheet cannot show, as they stand in the file.
struct SpriteHeader {
  std::int32_t version = 6;
  std::uint32_t flags = 0;
  std::uint32_t encoding = 0;
  std::array<int, 4> termination{};
  std::int32_t directions = 1;  // 0 is kept as 0 and read as 1
  std::int32_t frames = 1;      // per direction

  int DirectionCount() const { return directions == 0 ? 1 : directions; }
  int FrameCount() const { return DirectionCount() * frames; }
};

// One block: where it lies on the sheet, and its own header fields.
struct SpriteFrame {
  int direction = 0;
  int frame = 0;
  std::int64_t x = 0;  // the frame's rectangle on the sheet
  std::int64_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t offset_x = 0;  // column of the left edge, from the sprite's origin
  std::int32_t offset_y = 0;  // row of the bottom edge, from the sprite's origin, rows counting down
  std::uint32_t flip = 0;
  std::uint32_t reserved = 0;
  int entry = 0;  // its place in the manifest's list of frames, for messages

  bool Empty() const { return width <= 0 || height <= 0; }
};

// The DC6 file a sheet was made from, as much as it takes to know it again.
struct SourceDc6 {
  std::string file;  // relative to the manifest's folder
  std::uint64_t bytes = 0;
  std::uint64_t hash = 0;  // ContentHash of its bytes
};

// The grid of cells a sheet is laid out on: direction d, frame f has its cell
// at column f * (width + gutter), row d * (height + gutter).
struct SheetCells {
  std::int64_t width = 0;  // 0: no grid is known (a manifest written by hand)
  std::int64_t height = 0;
  std::int64_t gutter = 1;
  // The origin every frame's offsets count from, in the cell: a frame at
  // offsets 0,0 has its left column at origin_x and its bottom row at
  // origin_y. Without a shared origin (offsets too far apart for one sheet)
  // every frame lies at the top-left of its cell.
  bool shared_origin = false;
  std::int64_t origin_x = 0;
  std::int64_t origin_y = 0;
};

struct SpriteManifest {
  std::string sheet;  // the sheet's file name, relative to the manifest's folder
  std::string sheet_note;  // a line saying how the sheet's name was read, when not as it stands; "" otherwise
  int transcol = 0;   // the sheet's index for pixels the streams leave transparent
  // The colours the sheet was written with, red-green-blue: the rebuild
  // matches the sheet's colours to them unless -pal names others.
  std::optional<Palette> palette;
  std::optional<SourceDc6> source;
  SpriteHeader header;
  SheetCells cells;
  std::vector<SpriteFrame> frames;  // direction by direction, frame by frame
};

// How an Aseprite export becomes a DC6 sprite. The origin that frame offsets
// count from is, in this order: the pivot of the export's first slice that
// has one (of its key for that frame), `anchor` (-anchor X,Y) in canvas
// pixels from the top-left, or the bottom row's centre: column width / 2 of
// the canvas, its last row (a frame standing on the canvas's bottom edge has
// offset_y 0).
struct AsepriteSettings {
  bool has_anchor = false;
  int anchor_x = 0;
  int anchor_y = 0;
  int transcol = 0;  // the index of the sheet's transparent pixels, stored as transparent runs
  std::string tag_name;  // -tag: only the tag of this name, as one direction
  int tag_index = -1;    // -split-tags: only the tag of this place in the list, as one direction
};

// A sprite laid out: the sheet's pixels and the manifest that goes with them.
struct SpriteSheet {
  ImageBuffer picture;
  SpriteManifest manifest;
};

// The space between neighbouring cells of a sheet, in the transparent index.
inline constexpr int kSheetGutter = 1;

// The most bytes a manifest may hold: 1024 frames take about 200 KiB.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

// Lays the sprite out that GetSpriteInfoDC6 has read into `dc6`, decodes
// every frame onto the sheet and picks the transparent index (transcol when
// transparency is on, else an index no visible pixel uses). Prints the
// notices of the decoder once, and one notice naming the frames whose visible
// pixels share the transparent index. `sheet_name` goes into the manifest.
SpriteSheet BuildSpriteSheet(const RunSettings& state, const LoadedDc6& dc6, const std::string& sheet_name);

// The same without the sheet's pixels: the manifest alone, every frame placed
// on the sheet and the transparent index picked, each frame then decoded by
// the caller. The sheet's size is refused only where a sheet picture is to be
// written (SheetPictureWritten).
SpriteManifest LayOutSpriteFrames(const RunSettings& state, const LoadedDc6& dc6, const std::string& sheet_name);

// True when the run writes a sheet picture for a DC6 input: with -sheet, or
// when neither the animations nor an Aseprite file are asked for.
bool SheetPictureWritten(const RunSettings& state);

// The sheet as BuildSpriteSheet drew it from `dc6` at the manifest's
// rectangles, `width` x `height`: every pixel's index, the transparent index
// where no frame sets one. Frames whose size the manifest has changed are left
// out. Empty when `dc6` is not a sprite of the manifest's frames. `dc6` is
// read a block at a time.
Bytes DrawnSheet(const SpriteManifest& manifest, ByteSource& dc6, int width, int height);

// The frame whose cell (on the manifest's grid) or else whose rectangle holds
// pixel x, y of the sheet; nullptr for a pixel between the cells.
const SpriteFrame* FrameAt(const SpriteManifest& manifest, std::int64_t x, std::int64_t y);

// Pixels painted in a frame's cell outside its rectangle are kept: the
// rectangle grows to cover them and the offsets follow, so that they stay
// where they were drawn from the origin (one notice a frame). Pixels between
// the cells, in no frame, are left out with one notice. Needs the manifest's
// cell grid: without one, frames keep their rectangles and the pixels outside
// them are left out with a notice; a frame not inside its cell keeps its own.
// `unmatched` counts the pixels between the cells that colour matching left
// out already, and the first of them (row-major place on the sheet).
struct LeftOutPixels {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
  void Take(std::uint64_t place) {
    if (count++ == 0 || place < first) first = place;
  }
};
void KeepPaintedPixels(const RunSettings& state, SpriteManifest& manifest, const ImageBuffer& sheet,
                       LeftOutPixels unmatched = {});

// The manifest as JSON text, one frame to a line.
std::string ManifestText(const SpriteManifest& manifest);

// True when `input` looks like a manifest: its first character past blanks
// (and a byte-order mark) is '{', within the length a manifest may have. A
// PCX file never starts that way.
bool IsSpriteManifest(ByteSource& input);

// A manifest far beyond any sprite's is refused before it is read at all.
void CheckManifestLength(std::uint64_t bytes, const std::string& label);

// Reads and checks a manifest; `label` (its file name) starts every error:
// "LABEL: frame N: ...". Ends the run through FatalError naming every fault
// of the fields, one to a line. The header, its fields and a frame's flip and
// reserved may be left out: a new DC6 file's values stand for them, and the
// counts are those of the frames listed.
//
// An Aseprite export (known by its "frames" and "meta") is read too; `aseprite`
// says where its sprite's origin lies and which index is transparent.
SpriteManifest ReadManifest(std::string_view text, const std::string& label, const AsepriteSettings& aseprite = {});

// True when `text` is a tilecast manifest whose sheet is `sheet_name` (as
// the manifest names it, relative to its folder). Nothing else is checked:
// a faulty manifest is named by ReadManifest when it is rebuilt.
bool ManifestNamesSheet(std::string_view text, const std::string& sheet_name);

// Every non-empty rectangle must lie inside the sheet.
void CheckSheetRectangles(const SpriteManifest& manifest, int sheet_width, int sheet_height, const std::string& label);

// Writes the DC6 file of the manifest, each frame cut from `sheet`, pixels of
// the transparent index stored as transparent runs. Rows that would begin with
// the bytes that end a block are coded another way. Prints a notice for a
// frame where no other way exists (its rows above then read back transparent).
void EncodeSpriteDC6(const RunSettings& state, const SpriteManifest& manifest, const ImageBuffer& sheet,
                     OutputSink& stream);

// The same a frame at a time, for frames that never stand on one sheet
// together: the header and the offset table at once, then each frame in the
// order of the table, its pixels at its x, y of `picture`.
class SpriteDc6Encoder {
 public:
  SpriteDc6Encoder(const RunSettings& state, const SpriteHeader& header, int transcol, std::size_t frame_count,
                   OutputSink& stream);
  void Put(const SpriteFrame& frame, const ImageBuffer& picture);

  // Put in two steps, so that frames are coded side by side: Code makes the
  // frame's pixel stream (pure: any thread, any order), PutCoded writes it,
  // and its notice, as the next frame of the table.
  struct CodedFrame {
    Bytes codes;
    std::optional<std::size_t> lowest_clash;  // a row that must read as the block's end
  };
  void Code(const SpriteFrame& frame, const ImageBuffer& picture, CodedFrame& coded) const;
  void PutCoded(const SpriteFrame& frame, const CodedFrame& coded);

 private:
  const RunSettings& state_;
  int transcol_;
  OutputSink& stream_;
  std::array<std::uint8_t, 3> trailer_{};
  std::uint64_t table_start_ = 0;
  std::size_t next_ = 0;
  CodedFrame codes_;  // one frame's stream at a time
};

// The cell of direction `direction`, frame `frame` of the sheet, as a picture of its own.
ImageBuffer CutSheetCell(const SpriteSheet& sheet, int direction, int frame);

// The same cell where it lies: the sheet's pixels from the cell's top-left on,
// its rows the sheet's width apart.
ByteView SheetCellPixels(const SpriteSheet& sheet, int direction, int frame);

}  // namespace tilecast
