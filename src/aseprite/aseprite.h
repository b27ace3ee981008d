// Aseprite's own sprite files (.aseprite, .ase): the file read into its
// layers, tags, slices and frames, each frame composited from its visible
// layers; and a sprite of indexed frames written as such a file.
//
// Reading is in two steps, so that memory stays within one frame: ReadSprite
// walks the whole file once and keeps where each cel lies; Composite then
// decodes the cels of one frame, one at a time, onto a canvas.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/deflate_engine.h"
#include "common/output_sink.h"

namespace tilecast::aseprite {

enum class ColourMode { kIndexed, kGrayscale, kRgba };

struct Layer {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t type = 0;
  int child_level = 0;
  std::uint16_t blend_mode = 0;
  int opacity = 255;         // 255 where the file says the field is not valid
  std::uint32_t tileset = 0;  // tilemap layers
  int parent = -1;            // the group it lies in, -1 at the top level
  bool shown = false;         // visible, in shown groups only, and not a reference layer
};

// Tag directions.
inline constexpr int kForward = 0;
inline constexpr int kReverse = 1;
inline constexpr int kPingPong = 2;
inline constexpr int kPingPongReverse = 3;

struct Tag {
  std::string name;
  int from = 0;  // both inclusive
  int to = 0;
  int direction = 0;  // kForward, kReverse, kPingPong, kPingPongReverse
};

struct SliceKey {
  std::uint32_t frame = 0;  // from this frame on, until the next key
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_pivot = false;
  std::int32_t pivot_x = 0;  // from x, y
  std::int32_t pivot_y = 0;
};

struct Slice {
  std::string name;
  std::vector<SliceKey> keys;
};

struct Tileset {
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t tile_count = 0;
  int tile_width = 0;
  int tile_height = 0;
  std::size_t data = 0;  // the zlib stream of its tiles in the file (embedded tilesets)
  std::size_t data_length = 0;
};

// Where one cel chunk lies in the file, and the cel chunk whose image it
// shows: itself, or for a linked cel that of the earlier frame it names.
struct CelPlace {
  int layer = 0;
  std::size_t data = 0;  // past the chunk header
  std::size_t length = 0;
  bool has_image = true;  // false for a link to no cel, which draws nothing
  std::size_t image_data = 0;
  std::size_t image_length = 0;
};

// Where one palette chunk lies in the file.
struct PalettePlace {
  std::uint16_t type = 0;  // the chunk type: the new palette or one of the old ones
  std::size_t data = 0;
  std::size_t length = 0;
};

struct Frame {
  int duration_ms = 0;
  std::vector<CelPlace> cels;
  std::vector<PalettePlace> palettes;  // in the order the frame lists them
};

// The most bytes a pixel takes: RGBA.
inline constexpr int kMaxPixelBytes = 4;

struct Sprite {
  int width = 0;
  int height = 0;
  ColourMode mode = ColourMode::kIndexed;
  int depth = 8;
  std::uint32_t flags = 0;
  int transparent_index = 0;  // indexed sprites only
  std::vector<Layer> layers;  // in file order: bottom to top
  std::vector<Tag> tags;
  std::vector<Slice> slices;
  std::vector<Tileset> tilesets;
  std::vector<Frame> frames;
  std::string user_text;  // the sprite's own user data text, "" when it has none

  int PixelBytes() const { return depth / 8; }
};

// The limits a reader is given: the most pixels a canvas, a cel or a tileset may hold.
struct Limits {
  std::uint64_t max_pixels = 0;  // 0: none beyond memory
};

// True when the first bytes are those of an Aseprite file: its magic in the
// header and, when it has frames, the first frame's magic.
bool LooksLikeAseprite(ByteView head);
// How many bytes LooksLikeAseprite needs to see.
inline constexpr std::size_t kSniffBytes = 128 + 16;

// Walks the whole file: header, every frame and chunk (unknown ones
// skipped), the layers, tags, slices, tilesets and palettes of frame 0, and
// where every cel lies. Ends the run through FatalError, "LABEL: ...", for a
// file that is damaged or cut short.
Sprite ReadSprite(ByteView file, const std::string& label, const Limits& limits = {});

// The palette in effect at `frame` (every palette chunk up to it applied),
// red | green << 8 | blue << 16 | alpha << 24 an entry; 256 entries, the ones
// the file does not set opaque black.
std::array<std::uint32_t, 256> PaletteAt(const Sprite& sprite, ByteView file, int frame);
// How many entries the palette of frame 0 holds.
int PaletteSize(const Sprite& sprite, ByteView file);

// One frame's visible picture, the size of the canvas.
struct Canvas {
  int width = 0;
  int height = 0;
  ColourMode mode = ColourMode::kIndexed;
  // Indexed: one index a pixel, and `covered` 1 where a layer set it.
  // RGBA and grayscale: red, green, blue, alpha a pixel (grayscale as grey).
  Bytes pixels;
  Bytes covered;
  bool keep_covered = true;  // false: `covered` is left empty, for a caller that never reads it
  Bytes scratch;  // memory for the cels, kept from frame to frame
  // The box of the canvas that the shown cels reach: x0 <= x < x1, y0 <= y < y1; empty when x0 == x1.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Composites `frame`: its shown layers from the bottom up, normal blend at
// full opacity exactly, tilemaps drawn from their tilesets, linked cels
// followed. Refuses, naming the layer and the way out, a shown layer (or
// cel) of another blend mode or opacity. `canvas` may hold an earlier frame:
// its memory is drawn into again.
void Composite(const Sprite& sprite, ByteView file, int frame, const std::string& label, const Limits& limits,
               Canvas& canvas);

// An indexed sprite to write: every frame the canvas's size at most,
// placed on it; one layer; tags and one slice with per-frame keys.
struct WrittenCel {
  int x = 0;
  int y = 0;
  int width = 0;  // 0: the frame has no cel
  int height = 0;
  Bytes pixels;  // width x height indices
};

struct WrittenSprite {
  int width = 1;
  int height = 1;
  int transparent_index = 0;
  std::array<std::uint32_t, 256> palette{};  // red | green << 8 | blue << 16, all opaque
  int duration_ms = 100;
  std::string user_text;
  std::vector<WrittenCel> frames;
  std::vector<Tag> tags;
  Slice slice;  // left out when it has no keys
};

// Writes such a sprite a frame at a time onto `out`: the header and frame 0's
// sprite-wide chunks at once, each frame's cel compressed as it comes, the
// sizes filled in by seeking back. Every frame carries both chunk counts.
// `sprite.frames` is not read: the frames are handed to AddFrame.
class SpriteWriter {
 public:
  SpriteWriter(const WrittenSprite& sprite, int frame_count, OutputSink& out,
               zstream::Engine engine = zstream::DefaultEngine());
  void AddFrame(const WrittenCel& cel);
  // The same, the cel's pixels given as CompressCel made them (cel.pixels is not read).
  void AddCompressedFrame(const WrittenCel& cel, ByteView compressed);
  // Fills in the file's size; every frame must have been added.
  void Finish();

 private:
  const WrittenSprite& sprite_;
  OutputSink& out_;
  std::uint64_t start_ = 0;
  zstream::Engine engine_;
  int added_ = 0;
  Bytes compressed_;  // one cel's stream at a time
};

// The zlib stream of a cel's pixels, into `out` (its memory used again).
// Pure: frames may be compressed on several threads at once. The bytes
// depend on the engine: zlib's are the same in every build.
void CompressCel(ByteView pixels, Bytes& out, zstream::Engine engine = zstream::DefaultEngine());

// The whole file in memory, its frames those of `sprite.frames`.
Bytes WriteSprite(const WrittenSprite& sprite, zstream::Engine engine = zstream::DefaultEngine());

}  // namespace tilecast::aseprite
