// Composite: one frame's shown layers drawn onto its canvas, each cel
// decoded in turn and let go before the next.
#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <span>

#include "aseprite/aseprite.h"
#include "aseprite/aseprite_format.h"
#include "aseprite/aseprite_parts.h"
#include "common/deflate_engine.h"
#include "common/fatal_error.h"
#include "common/memory_limit.h"

namespace tilecast::aseprite {

namespace {

// DEFLATE gives at most 1032 bytes for one; the slack covers the stream's header and the smallest streams.
constexpr std::uint64_t kMostInflatedPerByte = 1032;
// InflateExactly refuses a claimed size above compressed bytes * 1032 + this slack, before any
// memory is taken for it.
constexpr std::uint64_t kInflateSlack = 4096;

// Ends the refusals about a layer or a cel in CheckBlending; a group gets its own wording there,
// since merging a layer down would not help it.
constexpr const char* kWayOut =
    "hide the layer, or merge it into the layers below in Aseprite (Layer > Merge Down), and save the file";

// Rounded a * b / 255, as Aseprite's renderer computes it.
int Mul(int a, int b) {
  // The shifts divide by 255 without a division: 255 * 255 gives t = 65153, then (254 + 65153) >>
  // 8 = 255, so full times full stays full; 128 * 128 gives 64.
  const int t = a * b + 128;
  return ((t >> 8) + t) >> 8;
}

// Normal blend at full opacity, colour channels first, alpha last.
void BlendNormal(std::uint8_t* back, const std::uint8_t* source) {
  // Both pixels are red, green, blue, alpha with colours not premultiplied. An empty back pixel
  // takes the source whole, so its meaningless colour never mixes in.
  const int sa = source[3];
  if (back[3] == 0) {
    std::copy(source, source + 4, back);
    return;
  }
  if (sa == 0) return;
  const int ba = back[3];
  // Both alphas are above 0 here, so ra is at least the larger of them and the division below
  // never meets 0. Colour 200 at alpha 128 over 100 at alpha 128: ra = 256 - 64 = 192, colour =
  // 100 + 100 * 128 / 192 = 166. An opaque source gives ra = 255 and exactly its own colour.
  const int ra = sa + ba - Mul(ba, sa);
  for (int c = 0; c < 3; ++c) back[c] = static_cast<std::uint8_t>(back[c] + (source[c] - back[c]) * sa / ra);
  back[3] = static_cast<std::uint8_t>(ra);
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The cel's image, decoded, as one picture of the sprite's depth.
struct CelImage {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// The fields that every kind of cel starts with. For a linked cel, Composite takes position,
// opacity and order from the link itself, while DecodeCel reads the type from the chunk that holds
// the image.
struct CelFields {
  int layer = 0;
  int x = 0;
  int y = 0;
  int opacity = 255;
  int type = 0;
  int z_index = 0;
};

// Checks only the common fields before the width; the size and what follows depend on the type, so
// DecodeCel and DrawTilemap check those themselves.
CelFields ReadCelFields(ByteView file, const CelPlace& place, const std::string& label) {
  const ByteView data = file.subspan(place.data, place.length);
  if (!HasBytes(data, 0, cel::kWidth)) FatalError("%s: a cel chunk ends before its fields do\n", label.c_str());
  CelFields f;
  f.layer = ReadU16LE(data, cel::kLayer);
  // Position and z-index are signed: 0xFFFF is -1, a cel that starts one pixel left of the canvas.
  f.x = static_cast<std::int16_t>(ReadU16LE(data, cel::kX));
  f.y = static_cast<std::int16_t>(ReadU16LE(data, cel::kY));
  f.opacity = data[cel::kOpacity];
  f.type = ReadU16LE(data, cel::kType);
  f.z_index = static_cast<std::int16_t>(ReadU16LE(data, cel::kZIndex));
  return f;
}

// The name used for a cel in error messages. `layer` must be a valid index; Composite has dropped
// cels of unlisted layers before it calls this.
std::string CelWhat(const Sprite& sprite, int frame, int layer) {
  return Printed("frame %i: the cel of layer \"%s\"", frame, sprite.layers[static_cast<std::size_t>(layer)].name.c_str());
}

// Looks up by id, not by position in the list, and gives nullptr when no tileset matches. The
// pointer is into sprite.tilesets and lasts as long as that vector is left alone.
const Tileset* TilesetOf(const Sprite& sprite, const Layer& layer) {
  for (const Tileset& t : sprite.tilesets)
    if (t.id == layer.tileset) return &t;
  return nullptr;
}

// Every tile of the tileset, stacked top to bottom.
CelImage DecodeTileset(const Sprite& sprite, ByteView file, const Tileset& tiles, const Limits& limits,
                       const std::string& label) {
  // The stack is one tile wide, so row v of tile k is row k * tile_height + v: ten tiles of 16 x
  // 16 make a picture 16 wide and 160 high. When nothing is decoded, the pixels stay empty, and
  // DrawTilemap tests for that.
  CelImage image;
  image.width = tiles.tile_width;
  // The cast comes first so that the whole product is worked out in 64 bits and not in int.
  const std::uint64_t pixels = static_cast<std::uint64_t>(tiles.tile_width) * tiles.tile_height * tiles.tile_count;
  CheckPixels(pixels, limits, label, "a tileset");
  // A tileset without embedded tiles (an external one) draws nothing.
  if ((tiles.flags & tileset::kFlagEmbedded) == 0 || pixels == 0) return image;
  // Tiles of 65535 x 65535 pixels at most, stacked: the height is kept only for its width's sake.
  image.height = static_cast<int>(std::min<std::uint64_t>(pixels / static_cast<unsigned>(tiles.tile_width), INT32_MAX));
  // Tiles are stored at the sprite's own depth, so they can later be copied into a cel without
  // conversion.
  InflateExactly(file.subspan(tiles.data, tiles.data_length), pixels * static_cast<unsigned>(sprite.PixelBytes()),
                 image.pixels, label, "a tileset");
  return image;
}

// A tilemap cel drawn out into its pixels, tile by tile, with the tiles' flips.
CelImage DrawTilemap(const Sprite& sprite, ByteView file, ByteView data, const Layer& layer, const Limits& limits,
                     const std::string& label, const std::string& what) {
  // Covers every field read below, up to where the compressed map starts.
  if (!HasBytes(data, 0, cel::kTiles)) FatalError("%s: %s: the tilemap's fields are cut short\n", label.c_str(), what.c_str());
  // For a tilemap these count tiles, not pixels; the pixel size comes from the tileset further
  // down.
  const int columns = ReadU16LE(data, cel::kWidth);
  const int rows = ReadU16LE(data, cel::kHeight);
  const int bits = ReadU16LE(data, cel::kBitsPerTile);
  if (bits != 8 && bits != 16 && bits != 32)
    FatalError("%s: %s: tiles of %i bits (8, 16 or 32 are known)\n", label.c_str(), what.c_str(), bits);
  // The file itself says which bits of a map entry hold the tile id and which ones the flips.
  const std::uint32_t id_mask = ReadU32LE(data, cel::kTileIdMask);
  const std::uint32_t x_flip = ReadU32LE(data, cel::kXFlipMask);
  const std::uint32_t y_flip = ReadU32LE(data, cel::kYFlipMask);
  const std::uint32_t d_flip = ReadU32LE(data, cel::kDiagonalFlipMask);
  const Tileset* tiles = TilesetOf(sprite, layer);
  if (tiles == nullptr)
    FatalError("%s: layer \"%s\" draws from tileset %u, which the file lacks\n", label.c_str(), layer.name.c_str(),
               layer.tileset);
  // A side is at most 65535 tiles of 65535 pixels, so even width * height fits in 64 bits.
  const std::uint64_t width = static_cast<std::uint64_t>(columns) * static_cast<unsigned>(tiles->tile_width);
  const std::uint64_t height = static_cast<std::uint64_t>(rows) * static_cast<unsigned>(tiles->tile_height);
  // The order of the three tests matters: once both sides are within INT32_MAX, the byte count at
  // 4 bytes a pixel still fits in 64 bits, (2^31 - 1)^2 * 4 being just under 2^64. All three come
  // before any of the picture is allocated.
  CheckPixels(width * height, limits, label, "a tilemap cel");
  // A cel's sides are kept in an int, as the canvas's are.
  if (width > INT32_MAX || height > INT32_MAX)
    FatalError("%s: %s: a tilemap of %llu x %llu pixels\n", label.c_str(), what.c_str(),
               static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
  // Tiles repeat: a small stream may stand for a large picture, which must fit the memory there is.
  if (!MemoryCanHold(width * height * static_cast<unsigned>(sprite.PixelBytes())))
    FatalError("%s: %s: a tilemap of %llu x %llu pixels: not enough memory\n", label.c_str(), what.c_str(),
               static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
  Bytes map;
  const unsigned tile_bytes = static_cast<unsigned>(bits) / 8;
  // One entry a cell, row by row. The exact size, such as 10 * 5 * 4 = 200 bytes for 10 x 5 cells
  // of 32 bits, is what keeps the map reads in the loop within bounds.
  InflateExactly(data.subspan(cel::kTiles), static_cast<std::uint64_t>(columns) * rows * tile_bytes, map, label, what);
  const CelImage set = DecodeTileset(sprite, file, *tiles, limits, label);

  CelImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const auto bpp = static_cast<std::size_t>(sprite.PixelBytes());
  // In RGBA and grayscale, zero bytes mean alpha 0, so cells left undrawn show what lies beneath.
  image.pixels.assign(static_cast<std::size_t>(width * height) * bpp, 0);
  // Fill with the transparent index, so that empty tiles show what is beneath.
  if (sprite.mode == ColourMode::kIndexed) std::fill(image.pixels.begin(), image.pixels.end(), sprite.transparent_index);
  // Moves the id down to bit 0: with mask 0xFFF0 the shift is 4, and entry 0x0123 gives id 0x12. A
  // zero mask is taken apart because countr_zero would give 32, and shifting a 32-bit value by 32
  // is undefined.
  const int shift = id_mask == 0 ? 0 : std::countr_zero(id_mask);
  const int tw = tiles->tile_width, th = tiles->tile_height;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // Entries are little-endian. Row 2, column 3 of a map 10 columns wide with 4-byte entries
      // starts at (20 + 3) * 4 = 92.
      const std::size_t at = (static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)) * tile_bytes;
      std::uint32_t t = map[at];
      if (tile_bytes >= 2) t |= static_cast<std::uint32_t>(map[at + 1]) << 8;
      if (tile_bytes == 4) t |= static_cast<std::uint32_t>(map[at + 2]) << 16 | static_cast<std::uint32_t>(map[at + 3]) << 24;
      const std::uint32_t id = (t & id_mask) >> shift;
      // The tileset's flag decides which entry is the empty one: id 0 when set, otherwise an entry
      // with all 32 bits set, which 8-bit and 16-bit maps cannot hold.
      const bool zero_empty = (tiles->flags & tileset::kFlagZeroIsEmpty) != 0;
      // The empty tile, and tiles the tileset does not hold, draw nothing.
      if ((zero_empty && id == 0) || (!zero_empty && t == 0xFFFFFFFFu) || id >= tiles->tile_count || set.pixels.empty())
        continue;
      // A flip needs all the bits of its mask. The test for 0 is needed because (t & 0) == 0 holds
      // for every tile, so a missing mask would flip them all.
      const bool fx = x_flip != 0 && (t & x_flip) == x_flip;
      const bool fy = y_flip != 0 && (t & y_flip) == y_flip;
      const bool fd = d_flip != 0 && (t & d_flip) == d_flip;
      for (int v = 0; v < th; ++v)
        for (int u = 0; u < tw; ++u) {
          // u, v is the place in the drawn tile and su, sv the pixel it comes from. Mirroring
          // comes before the swap, and the order shows: in an 8 x 8 tile with x and diagonal
          // flips, u = 0, v = 2 first gives 7, 2 and then reads from 2, 7.
          int su = fx ? tw - 1 - u : u;
          int sv = fy ? th - 1 - v : v;
          if (fd) std::swap(su, sv);
          // A diagonal flip of a tile that is not square reaches past it: those pixels stay empty.
          if (su >= tw || sv >= th) continue;
          // Tile 3 of 16 x 16 tiles, at su = 5, sv = 2, is pixel (48 + 2) * 16 + 5 = 805 of the
          // stack.
          const std::size_t from = ((static_cast<std::size_t>(id) * static_cast<std::size_t>(th) + static_cast<std::size_t>(sv)) * static_cast<std::size_t>(tw) + static_cast<std::size_t>(su)) * bpp;
          // With 16 x 16 tiles in a cel 160 wide, row 1, column 2, at u = 5, v = 2, goes to pixel
          // (16 + 2) * 160 + 32 + 5 = 2917.
          const std::size_t to = ((static_cast<std::size_t>(r) * static_cast<std::size_t>(th) + static_cast<std::size_t>(v)) * width + static_cast<std::size_t>(c) * static_cast<std::size_t>(tw) + static_cast<std::size_t>(u)) * bpp;
          std::copy(set.pixels.begin() + static_cast<std::ptrdiff_t>(from), set.pixels.begin() + static_cast<std::ptrdiff_t>(from + bpp),
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
  return image;
}

// Decodes into `image`, whose memory is used again cel after cel.
void DecodeCel(const Sprite& sprite, ByteView file, const CelPlace& place, const Limits& limits,
               const std::string& label, const std::string& what, CelImage& image) {
  // For a linked cel these point at the earlier frame's chunk, so type, size and pixels are read
  // there; otherwise they are the cel's own.
  const CelPlace image_place{place.layer, place.image_data, place.image_length};
  const ByteView data = file.subspan(image_place.data, image_place.length);
  const CelFields f = ReadCelFields(file, image_place, label);
  const Layer& layer = sprite.layers[static_cast<std::size_t>(f.layer)];
  if (f.type == cel::kTypeTilemap) {
    image = DrawTilemap(sprite, file, data, layer, limits, label, what);
    return;
  }
  // The size is cleared first because `image` still holds the cel drawn before. A type not known
  // here then leaves a picture of 0 x 0, which DrawCel clips away; otherwise the earlier picture
  // would be drawn again.
  image.width = image.height = 0;
  if (f.type != cel::kTypeRaw && f.type != cel::kTypeCompressed) return;  // a kind of later versions
  if (!HasBytes(data, 0, cel::kPixels)) FatalError("%s: %s is cut short\n", label.c_str(), what.c_str());
  image.width = ReadU16LE(data, cel::kWidth);
  image.height = ReadU16LE(data, cel::kHeight);
  const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  // The size is only a claim of the file until here, so the limit is applied before memory is
  // taken for it.
  CheckPixels(pixels, limits, label, "a cel");
  const std::uint64_t bytes = pixels * static_cast<unsigned>(sprite.PixelBytes());
  const ByteView stored = data.subspan(cel::kPixels);
  if (f.type == cel::kTypeCompressed) {
    InflateExactly(stored, bytes, image.pixels, label, what);
  } else {
    // Bytes beyond the picture are ignored; too few end the run.
    if (stored.size() < bytes) FatalError("%s: %s holds fewer pixels than its size\n", label.c_str(), what.c_str());
    image.pixels.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
}

// A shown layer whose pixels would not be composited exactly is refused.
void CheckBlending(const Sprite& sprite, int layer_index, const CelFields& cel, int frame, const std::string& label) {
  // Composite calls this only for cels it is about to draw, so hidden layers and links without an
  // image are never refused.
  const Layer& layer = sprite.layers[static_cast<std::size_t>(layer_index)];
  if ((layer.flags & layer::kFlagBackground) != 0) return;  // always opaque and normal
  if (layer.blend_mode != 0)
    FatalError("%s: layer \"%s\" is drawn in blend mode %s, which tilecast does not composite: %s\n", label.c_str(),
               layer.name.c_str(), BlendModeName(layer.blend_mode), kWayOut);
  if (layer.opacity != 255)
    FatalError("%s: layer \"%s\" has opacity %i, not 255, which tilecast does not composite: %s\n", label.c_str(),
               layer.name.c_str(), layer.opacity, kWayOut);
  if (cel.opacity != 255)
    FatalError("%s: frame %i: the cel of layer \"%s\" has opacity %i, not 255, which tilecast does not composite: "
               "%s\n",
               label.c_str(), frame, layer.name.c_str(), cel.opacity, kWayOut);
  // Without this flag, the blend mode and opacity of groups have no effect on the picture and are
  // not tested.
  if ((sprite.flags & file::kFlagGroupOpacity) == 0) return;
  // Climbs from the layer's own group to the top level, where parent is -1: each enclosing group
  // would change the result.
  for (int g = layer.parent; g >= 0; g = sprite.layers[static_cast<std::size_t>(g)].parent) {
    const Layer& group = sprite.layers[static_cast<std::size_t>(g)];
    if (group.blend_mode != 0 || group.opacity != 255)
      FatalError("%s: group \"%s\" is drawn in blend mode %s at opacity %i, which tilecast does not composite: hide "
                 "the group, or merge its layers in Aseprite, and save the file\n",
                 label.c_str(), group.name.c_str(), BlendModeName(group.blend_mode), group.opacity);
  }
}

void DrawCel(const Sprite& sprite, const CelImage& image, const CelFields& cel, bool background, Canvas& canvas) {
  // Clips the cel to the canvas. A cel 10 wide at x = -3 on a canvas 8 wide covers columns 0 to 6,
  // and its first drawn pixel is source column 3. Cels wholly outside, and pictures of size 0,
  // leave both the canvas and its box as they were.
  const int x0 = std::max(0, cel.x), y0 = std::max(0, cel.y);
  const int x1 = std::min(canvas.width, cel.x + image.width), y1 = std::min(canvas.height, cel.y + image.height);
  if (x0 >= x1 || y0 >= y1) return;
  // The first cel sets the box outright, since joining it with the empty box at 0, 0 would stretch
  // it to the corner. Columns 10 to 20 and then 15 to 30 give 10 to 30. The box follows cel
  // rectangles, transparent pixels included.
  if (canvas.Empty()) {
    canvas.x0 = x0, canvas.y0 = y0, canvas.x1 = x1, canvas.y1 = y1;
  } else {
    canvas.x0 = std::min(canvas.x0, x0), canvas.y0 = std::min(canvas.y0, y0);
    canvas.x1 = std::max(canvas.x1, x1), canvas.y1 = std::max(canvas.y1, y1);
  }
  const auto bpp = static_cast<std::size_t>(sprite.PixelBytes());
  if (sprite.mode == ColourMode::kIndexed) {
    const auto count = static_cast<std::size_t>(x1 - x0);
    const auto transparent = static_cast<std::uint8_t>(sprite.transparent_index);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* s = image.pixels.data() + static_cast<std::size_t>(y - cel.y) * static_cast<std::size_t>(image.width) +
                              static_cast<std::size_t>(x0 - cel.x);
      const std::size_t to = static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) + static_cast<std::size_t>(x0);
      std::uint8_t* pixels = canvas.pixels.data() + to;
      // The transparent index shows what is beneath, except on the background.
      if (!canvas.keep_covered) {
        for (std::size_t i = 0; i < count; ++i) pixels[i] = background || s[i] != transparent ? s[i] : pixels[i];
        continue;
      }
      std::uint8_t* covered = canvas.covered.data() + to;
      for (std::size_t i = 0; i < count; ++i) {
        const bool set = background || s[i] != transparent;
        pixels[i] = set ? s[i] : pixels[i];
        // The OR keeps a pixel covered once a lower layer has set it, even where this cel is
        // transparent.
        covered[i] = static_cast<std::uint8_t>(covered[i] | static_cast<std::uint8_t>(set));
      }
    }
    return;
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Source and canvas differ in pixel size: the cel has 2 bytes a pixel in grayscale and 4 in
      // RGBA, the canvas 4 in both. So `from` counts bytes and `to` counts pixels.
      const std::size_t from =
          (static_cast<std::size_t>(y - cel.y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x - cel.x)) * bpp;
      const std::size_t to = static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) + static_cast<std::size_t>(x);
      const std::uint8_t* s = image.pixels.data() + from;
      std::uint8_t rgba[4];
      if (sprite.mode == ColourMode::kGrayscale) {
        // Grayscale pixels are a value and an alpha; the value goes to all three colours so that
        // one blend serves both modes.
        rgba[0] = rgba[1] = rgba[2] = s[0];
        rgba[3] = s[1];
      } else {
        std::copy(s, s + 4, rgba);
      }
      BlendNormal(canvas.pixels.data() + to * 4, rgba);
    }
}

}  // namespace

// A limit of 0 turns the test off, and a picture of exactly the limit passes.
void CheckPixels(std::uint64_t pixels, const Limits& limits, const std::string& label, const char* what) {
  if (limits.max_pixels != 0 && pixels > limits.max_pixels)
    FatalError(ErrorDetail("-maxpixels sets a larger limit"), "%s: %s holds %llu pixels, more than the limit of %llu\n",
               label.c_str(), what, static_cast<unsigned long long>(pixels),
               static_cast<unsigned long long>(limits.max_pixels));
}

void InflateExactly(ByteView compressed, std::uint64_t expected, Bytes& out, const std::string& label,
                    const std::string& what) {
  // Tests the claim before the resize, so that a tiny stream cannot ask for a huge buffer: 100
  // compressed bytes may stand for at most 100 * 1032 + 4096 = 107296 bytes.
  if (expected > compressed.size() * kMostInflatedPerByte + kInflateSlack)
    FatalError("%s: %s claims %llu bytes of pixels, more than its %zu compressed bytes can hold\n", label.c_str(),
               what.c_str(), static_cast<unsigned long long>(expected), compressed.size());
  // The buffer gets its final size at once and never grows, so a stream that holds more runs out
  // of room. The caller's memory is used again where it is large enough.
  out.resize(static_cast<std::size_t>(expected));
  const std::unique_ptr<zstream::Inflater> inflater = zstream::NewInflater(zstream::DefaultEngine());
  std::size_t given = 0, produced = 0;
  bool ended = false;
  // Each step goes on from where the last one stopped in both input and output, until the stream
  // says it has ended. Input left over after that end is not looked at.
  while (!ended) {
    const zstream::InflateStep step =
        inflater->Inflate(compressed.subspan(given), std::span<std::uint8_t>(out).subspan(produced));
    given += step.consumed;
    produced += step.produced;
    ended = step.ended;
    // A damaged stream, or no progress: cut short, or wanting more room than its size.
    if (!step.error.empty() || (!ended && step.consumed == 0 && step.produced == 0)) break;
  }
  // Both tests are needed: a stream that ends early leaves `produced` short, while one that is cut
  // off or too long never reaches its end.
  if (!ended || produced != out.size())
    FatalError("%s: %s is damaged: its pixels do not inflate to its size (%llu bytes)\n", label.c_str(), what.c_str(),
               static_cast<unsigned long long>(expected));
}

const char* BlendModeName(int mode) {
  // The position in this list is the mode's number in the file, so the order must not change.
  static constexpr const char* kNames[] = {"Normal",      "Multiply",   "Screen",     "Overlay",    "Darken",
                                           "Lighten",     "Color Dodge", "Color Burn", "Hard Light", "Soft Light",
                                           "Difference",  "Exclusion",  "Hue",        "Saturation", "Color",
                                           "Luminosity",  "Addition",   "Subtract",   "Divide"};
  return mode >= 0 && mode < static_cast<int>(std::size(kNames)) ? kNames[mode] : "(unknown)";
}

// Looks at frame 0 alone. A new palette chunk replaces the size found so far and shuts out old
// chunks after it; among old chunks the largest end counts.
int PaletteSize(const Sprite& sprite, ByteView file) {
  int size = 0;
  if (sprite.frames.empty()) return 0;
  bool seen_new = false;
  for (const PalettePlace& p : sprite.frames[0].palettes) {
    const ByteView data = file.subspan(p.data, p.length);
    if (p.type == chunk::kPalette && HasBytes(data, 0, 4)) {
      // The cap is applied while the value is still unsigned, so a huge size becomes 256 and not a
      // negative int.
      size = static_cast<int>(std::min<std::uint32_t>(256, ReadU32LE(data, palette::kNewSize)));
      seen_new = true;
    } else if (!seen_new && HasBytes(data, 0, 4)) {
      // One packet: skip 0, count (0 for 256).
      const int count = data[3] == 0 ? 256 : data[3];
      // The packet's end is skip plus count: skip 0 and count 16 give 16 entries, while skip 16
      // and count 0 give 272, held to 256.
      size = std::max(size, std::min(256, data[2] + count));
    }
  }
  return size;
}

std::array<std::uint32_t, 256> PaletteAt(const Sprite& sprite, ByteView file, int frame) {
  std::array<std::uint32_t, 256> colours{};
  colours.fill(0xFF000000u);
  bool seen_new = false;
  // A palette chunk may change only some entries, so the chunks are applied from frame 0 onwards,
  // each over the result of those before it.
  for (int f = 0; f <= frame && f < static_cast<int>(sprite.frames.size()); ++f)
    for (const PalettePlace& p : sprite.frames[static_cast<std::size_t>(f)].palettes) {
      const ByteView data = file.subspan(p.data, p.length);
      if (p.type == chunk::kPalette) {
        seen_new = true;
        if (!HasBytes(data, 0, palette::kEntries)) continue;
        const std::uint32_t first = ReadU32LE(data, palette::kFirst), last = ReadU32LE(data, palette::kLast);
        std::size_t at = palette::kEntries;
        // Stops at the last entry named, at 256, or where the chunk ends, whichever comes first; a
        // `last` far too large does no harm to `colours`.
        for (std::uint32_t i = first; i <= last && i < 256 && HasBytes(data, at, palette::kEntrySize); ++i) {
          const std::uint16_t flags = ReadU16LE(data, at);
          // The four bytes after the flags are red, green, blue, alpha, which read as
          // little-endian are already in the layout returned.
          colours[i] = ReadU32LE(data, at + 2);
          at += palette::kEntrySize;
          // Entries vary in length: a name is a 2-byte length and its text, so a name of 5 bytes
          // takes 7 more. Without this step the next entry would be read out of the name.
          if ((flags & palette::kEntryHasName) != 0 && HasBytes(data, at, 2)) at += 2 + ReadU16LE(data, at);
        }
        continue;
      }
      // The old chunks count only where the file has no new one.
      if (seen_new || !HasBytes(data, 0, 2)) continue;
      const bool six_bits = p.type != chunk::kOldPalette8;
      const int packets = ReadU16LE(data, 0);
      std::size_t at = 2;
      int start = 0;
      for (int k = 0; k < packets && HasBytes(data, at, 2); ++k) {
        start += data[at];
        const int count = data[at + 1] == 0 ? 256 : data[at + 1];
        at += 2;
        for (int i = 0; i < count && HasBytes(data, at, 3); ++i, at += 3) {
          // Colours past 255 are dropped, but the loop goes on so that `at` still steps over their
          // bytes and the next packet starts in the right place.
          if (start + i >= 256) continue;
          std::uint32_t rgb[3];
          // Six-bit channels are widened by repeating their top bits, so that the ends of the
          // range stay the ends: 63 gives 252 | 3 = 255, 0 stays 0, and 32 gives 130.
          for (int c = 0; c < 3; ++c) rgb[c] = six_bits ? ((data[at + c] & 63u) << 2) | ((data[at + c] & 63u) >> 4) : data[at + c];
          colours[static_cast<std::size_t>(start + i)] = rgb[0] | rgb[1] << 8 | rgb[2] << 16 | 0xFF000000u;
        }
      }
    }
  return colours;
}

void Composite(const Sprite& sprite, ByteView file, int frame, const std::string& label, const Limits& limits,
               Canvas& canvas) {
  const std::size_t area = static_cast<std::size_t>(sprite.width) * static_cast<std::size_t>(sprite.height);
  // Without a pixel limit (-maxpixels 0) the canvas still has to fit the memory there is.
  if (!MemoryCanHold(static_cast<std::uint64_t>(area) * 4))
    FatalError("%s: a canvas of %i x %i pixels: not enough memory\n", label.c_str(), sprite.width, sprite.height);
  canvas.width = sprite.width;
  canvas.height = sprite.height;
  canvas.mode = sprite.mode;
  // DrawCel only ever widens the box, so the one left by an earlier frame has to be emptied here.
  canvas.x0 = canvas.y0 = canvas.x1 = canvas.y1 = 0;
  if (sprite.mode == ColourMode::kIndexed) {
    canvas.pixels.assign(area, static_cast<std::uint8_t>(sprite.transparent_index));
    if (canvas.keep_covered)
      canvas.covered.assign(area, 0);
    else
      canvas.covered.clear();
  } else {
    // Alpha 0 everywhere makes BlendNormal copy the first pixel drawn at each place unchanged.
    canvas.pixels.assign(area * 4, 0);
    canvas.covered.clear();
  }
  // `frame` is not tested: it must be an index into sprite.frames.
  const Frame& f = sprite.frames[static_cast<std::size_t>(frame)];
  struct Item {
    int order;
    int z;
    std::size_t index;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < f.cels.size(); ++i) {
    const CelPlace& place = f.cels[i];
    // A cel of a layer the file does not list belongs to nothing that is drawn.
    if (place.layer < 0 || place.layer >= static_cast<int>(sprite.layers.size())) continue;
    const Layer& layer = sprite.layers[static_cast<std::size_t>(place.layer)];
    if (!layer.shown || layer.type == layer::kTypeGroup) continue;
    const CelFields fields = ReadCelFields(file, place, label);
    // The z-index moves a cel up or down from its layer's place for this frame only.
    items.push_back({place.layer + fields.z_index, fields.z_index, i});
  }
  // On equal order the lower z-index is drawn first: a cel of layer 2 with z -1 and one of layer 1
  // with z 0 both have order 1, and layer 2's goes beneath. The stable sort keeps full ties in
  // file order.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.order != b.order ? a.order < b.order : a.z < b.z; });
  CelImage image;
  // The canvas lends its scratch memory to the one image all cels are decoded into and takes it
  // back after the loop, so a run of frames need not allocate each time.
  image.pixels = std::move(canvas.scratch);
  for (const Item& item : items) {
    const CelPlace& place = f.cels[item.index];
    // Read from the cel itself, not from the one it links to: a linked cel has its own position
    // and opacity.
    const CelFields fields = ReadCelFields(file, place, label);
    if (!place.has_image) continue;  // a link to a frame without a cel on this layer
    CheckBlending(sprite, place.layer, fields, frame, label);
    DecodeCel(sprite, file, place, limits, label, CelWhat(sprite, frame, place.layer), image);
    // On the background layer the transparent index is an ordinary colour, so DrawCel must be
    // told.
    const bool background = (sprite.layers[static_cast<std::size_t>(place.layer)].flags & layer::kFlagBackground) != 0;
    DrawCel(sprite, image, fields, background, canvas);
  }
  canvas.scratch = std::move(image.pixels);
}

}  // namespace tilecast::aseprite
