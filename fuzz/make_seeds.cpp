// Writes the seed inputs of the fuzz targets into FOLDER (fuzz/corpus/): small
// DC6 files (frame sets, tiles, damaged streams), PCX files (plain, padded,
// runs across scan lines, origins, uncompressed, 1/2/4 bits, bit planes,
// 24-bit colour, each version), PNG files (every colour type, interlaced,
// transparent entries, cut), the settings of large compressible PNG files,
// round-trip settings, command lines, palette files of each kind -pal reads,
// and manifests, deep and long ones among them.
// Usage: make_seeds [--check] FOLDER
#include <numeric>
#include <string>
#include <string_view>

#include "aseprite/aseprite.h"
#include "fixtures/aseprite_file_fixtures.h"
#include "fixtures/aseprite_fixtures.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/generated_files.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/png_fixtures.h"

using namespace tilecast::fixtures;

namespace {

// Joins the parts in the order given. Taking a list of ByteLists lets a seed mix bytes written in
// braces with streams made by other helpers, and an empty part adds nothing.
ByteList Concat(std::initializer_list<ByteList> parts) {
  ByteList all;
  for (const ByteList& part : parts) Append(all, part);
  return all;
}

// The unit is appended whole each time, so {7, 7, 0, 9} ten times gives 40 bytes. A count of zero
// gives an empty list.
ByteList Repeated(const ByteList& unit, int times) {
  ByteList all;
  for (int i = 0; i < times; ++i) Append(all, unit);
  return all;
}

// The end is left out: Ascending(100, 148) is 48 bytes, 100 to 147. That is why Ascending(192,
// 256) works: it stops at 255 and never has to store 256. The end must not be below the start,
// since the difference becomes an unsigned size.
ByteList Ascending(int from, int to) {
  ByteList bytes(static_cast<std::size_t>(to - from));
  std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(from));
  return bytes;
}

// What a PCX seed changes from an 8-bit run-length picture of version 5.
struct PcxKind {
  // The seeds set these fields by designated initializers, which C++ accepts only in declaration
  // order, so moving a field breaks those calls.
  int bytes_per_line = 0;  // 0: the width
  std::uint8_t planes = 1;
  // Bits of one sample in one plane; a pixel takes bits times planes. One plane of 4 bits and four
  // planes of 1 bit both give 16 colours, and three planes of 8 bits give 24-bit colour.
  std::uint8_t bits = 8;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint16_t xmin = 0;
  std::uint16_t ymin = 0;
  ByteList header_map = {};
};

// PCX seeds carry the size in hdpi and vdpi too.
ByteList SeedPcx(int width, int height, const ByteList& codes, const PcxKind& kind = {}) {
  PcxFields fields;
  fields.version = kind.version;
  fields.encoding = kind.encoding;
  fields.bits = kind.bits;
  fields.xmin = kind.xmin;
  fields.ymin = kind.ymin;
  // The maximum is the last column itself, not one past it: width 2 at xmin 10 gives xmax 11.
  fields.xmax = static_cast<std::uint16_t>(kind.xmin + width - 1);
  fields.ymax = static_cast<std::uint16_t>(kind.ymin + height - 1);
  fields.hdpi = static_cast<std::uint16_t>(width);
  fields.vdpi = static_cast<std::uint16_t>(height);
  fields.header_map = kind.header_map;
  fields.planes = kind.planes;
  // Counts the bytes of one plane's row. The width is right only for 8-bit samples without
  // padding, so other kinds set it themselves: 10 pixels of 1 bit need 2 bytes, not 10.
  fields.bytes_per_line = static_cast<std::uint16_t>(kind.bytes_per_line != 0 ? kind.bytes_per_line : width);
  // The codes are passed on as written, so a seed can hold runs that overshoot a row or data that
  // stops early. A trailing 256-colour palette is the caller's to add, as 0x0C and 768 bytes.
  return BuildPcx(fields, codes);
}

// Samples 0, 1, 2, ... wrapping at the bit depth.
std::vector<std::uint16_t> Counting(int count, int bit_depth) {
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(count));
  // Depth 2 gives 0, 1, 2, 3, 0 and so on. The samples fit the depth but not always the palette:
  // 187 samples at depth 8 reach 186, far beyond a palette of 16 entries.
  for (int i = 0; i < count; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i % (1 << bit_depth));
  return samples;
}

// The settings of a large, highly compressible PNG, in the order the target
// reads them; the height is that which puts the image data near `multiple`
// times 256 KiB, `offset` bytes past it.
struct CompressiblePng {
  std::uint8_t kind = 0;  // depth 8, 4, 2, 1 in its low bits; 4: grey; 8: RGB, 8 | 16: RGBA; 8 | 32: RGB, black transparent
  std::uint16_t width = 1;
  std::uint8_t multiple = 1;
  int offset = 0;
  std::uint8_t filters = 0;
  std::uint8_t noise_every = 0;
  ByteList spots = {};    // count, then per spot a 32-bit offset, length and value
  ByteList flushes = {};  // count and kind, then 32-bit offsets
  ByteList deflater = {};  // 0 and zlib's level and tuning, or 1 (the program's zlib) or 2 (its default engine)
  std::uint8_t strip = 7;
  ByteList chunks = {0, 0};  // count, sizes, then the tail
};

ByteList Settings(const CompressiblePng& png) {
  ByteList out = {png.kind};
  AppendU16(out, static_cast<std::uint16_t>(png.width - 1));
  out.push_back(png.multiple);
  AppendU16(out, static_cast<std::uint16_t>(png.offset + 1024));
  out.insert(out.end(), {png.filters, png.noise_every});
  AppendU32(out, 0x9E3779B9);
  Append(out, png.spots.empty() ? ByteList{0} : png.spots);
  Append(out, png.flushes.empty() ? ByteList{0} : png.flushes);
  Append(out, png.deflater);
  out.push_back(png.strip);
  Append(out, png.chunks);
  return out;
}

// Five bytes of settings (width, height, flags, transcol), then the pixels.
ByteList RoundTrip(std::initializer_list<std::uint8_t> settings, const ByteList& pixels) {
  // The order must match ReadSettings in the round-trip target, which takes the width from two
  // bytes, low one first. {44, 1, 2, 1, 0} becomes 1 + 300 = 301 wide and 1 + 2 = 3 high, with
  // transparency on and colour 0 transparent.
  return Concat({ByteList(settings), pixels});
}

// A command line for the options target: the arguments, each ended by a zero byte but the last.
ByteList Arguments(std::initializer_list<std::string_view> arguments) {
  ByteList bytes;
  for (const std::string_view argument : arguments) {
    // The zero goes before each later argument rather than after each one, because the target
    // would read a zero at the end as one more, empty argument. The first argument must not be
    // empty, or no separator would mark it.
    if (!bytes.empty()) bytes.push_back(0);
    bytes.insert(bytes.end(), argument.begin(), argument.end());
  }
  return bytes;
}

// A sprite as tilecast writes one: two tags of three frames, a pivot slice, a record.
ByteList WrittenAseprite() {
  namespace ase = tilecast::aseprite;
  ase::WrittenSprite sprite;
  sprite.width = 24;
  sprite.height = 20;
  sprite.transparent_index = 3;
  for (int i = 0; i < 6; ++i) {
    ase::WrittenCel cel{i, 2 + i, 10, 8, {}};
    cel.pixels.resize(80);
    for (std::size_t p = 0; p < cel.pixels.size(); ++p) cel.pixels[p] = static_cast<std::uint8_t>((p * 7 + i) % 9);
    sprite.frames.push_back(cel);
  }
  sprite.tags = {{"d0", 0, 2, ase::kForward}, {"d1", 3, 5, ase::kReverse}};
  sprite.slice.name = "origin";
  sprite.slice.keys = {{0, 0, 0, 24, 20, true, 12, 19}, {4, 0, 0, 24, 20, true, 1, 2}};
  sprite.user_text = "tilecast dc6\nversion 6\nflags 1\nencoding 0\ntermination 238 238 238 238\ndirections 2\n";
  // zlib's stream: the same seed in builds with and without ISA-L.
  const tilecast::Bytes bytes = ase::WriteSprite(sprite, tilecast::zstream::Engine::kZlib);
  return ByteList(bytes.begin(), bytes.end());
}

// Layers of every kind: a background, a hidden group with a child, a tilemap,
// a reference layer; linked cels, a cel beyond the canvas, a z-index.
ByteList LayeredAseprite(bool old_count) {
  AseLayer background{"bg", 1 | 8};
  AseLayer group{"group", 0, 1};
  AseLayer child{"child", 1, 0, 1};
  AseLayer map{"map", 1, 2, 0, 0, 255, 0};
  AseLayer reference{"ref", 1 | 64};
  AseLayer top{"top"};
  const std::vector<ByteList> first = {
      AseTilesetChunk(0, 4, 4, 3, Concat({ByteList(16, 0), Ascending(1, 17), Ascending(20, 36)})),
      AseLayerChunk(background), AseLayerChunk(group), AseLayerChunk(child), AseLayerChunk(map),
      AseLayerChunk(reference), AseLayerChunk(top),
      AseImageCel(0, 0, 0, 16, 16, ByteList(256, 5)), AseImageCel(2, 1, 1, 2, 2, {1, 2, 3, 4}),
      AseTilemapCel(3, 2, 2, 3, 2, {1, 2, 0x80000001u, 0x40000002u, 0x20000001u, 0}),
      AseImageCel(4, 0, 0, 2, 2, {9, 9, 9, 9}), AseImageCel(5, -3, 12, 8, 8, Ascending(0, 64), false, -2)};
  return AseFile(16, 16, 8, {first, {AseLinkedCel(0, 0, 0, 0), AseLinkedCel(5, 4, 4, 0)}, {}}, old_count);
}

// Text as bytes, for the manifest and palette targets.
ByteList Text(std::string_view text) { return ByteList(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  const ByteList row = {4, 1, 2, 3, 4, 0x80};
  ByteList cut = BuildDc6({{8, 8, 0, 0, {0x7F, 1, 2}}});
  cut.resize(cut.size() - 3);
  const ByteList colours = Ascending(100, 148);  // a header map
  const ByteList transparent_pixels = Concat({ByteList(130, 0), Repeated({7, 7, 0, 9}, 10)});
  ByteList pal_file(768);
  for (std::size_t i = 0; i < pal_file.size(); ++i) pal_file[i] = static_cast<std::uint8_t>((i / 3) * 7 + (i % 3) * 85);
  const ByteList reversed(pal_file.rbegin(), pal_file.rbegin() + 90);

  const ByteList palette = Ascending(0, 48);  // 16 entries
  ByteList png_cut = BuildPng({8, 8, 3, 8, false, Counting(64, 4), palette, {}});
  png_cut.resize(png_cut.size() - 30);
  // Sprite settings: directions, frames, termination kind and bytes, header words, then per frame its size,
  // placement and pixels.
  const ByteList words(8, 0);
  const ByteList sprite_two_directions =
      Concat({{2, 3, 0, 0xEE, 0xEE, 0xEE, 0xEE}, words, {5, 4, 0, 3, 250, 0x30, 0}, Repeated(Ascending(0, 20), 6)});
  const ByteList sprite_odd_termination =
      Concat({{1, 2, 3, 1, 2, 1, 5}, words, {4, 3, 0, 1, 0, 0x20, 7}, Repeated({7, 8, 7, 7}, 12)});
  const ByteList sprite_raw_streams =
      Concat({{1, 2, 1, 0, 1, 5, 0x80}, words, {3, 2, 0, 0, 0, 1, 10, 2, 1, 5, 0x81, 0x80, 3, 1, 2, 3, 0x80}});
  const ByteList sprite_wild_offsets = Concat({{3, 1, 0, 0, 0, 0, 0},
                                               words,
                                               {6, 6, 0x0F, 1, 2, 3, 0x80},
                                               Ascending(5, 17),
                                               {0x40, 3},
                                               Repeated({1, 2, 3}, 20)});
  const std::string frame =
      R"({"direction":0,"frame":%,"x":%,"y":0,"width":4,"height":3,"offset_x":-2,"offset_y":0,"flip":0,"reserved":0})";
  const auto nth_frame = [&frame](char number, const char* x) {
    std::string text = frame;
    text.replace(text.find('%'), 1, 1, number);
    text.replace(text.find('%'), 1, x);
    return text;
  };
  const std::string two_frames = R"({"format":"tilecast-sprite","version":1,"sheet":"s.pcx","transcol":0,)"
                                 R"("header":{"version":6,"flags":1,"encoding":0,"termination":[238,238,238,238],)"
                                 R"("directions":1,"frames":2},"frames":[)" +
                                 nth_frame('0', "0") + "," + nth_frame('1', "5") + "]}";

  // Deep and long texts: lists nested far past the depth allowed, objects
  // nested to just within it, a thousand frames, a long name.
  const std::string manifest_head = two_frames.substr(0, two_frames.size() - 1);
  const std::string deep_lists = manifest_head + ",\"deep\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
  std::string deep_objects = manifest_head;
  for (int level = 1; level < 64; ++level) deep_objects += ",\"o" + std::to_string(level) + "\":{\"v\":1";
  deep_objects += std::string(64, '}');
  std::string many_frames = R"({"format":"tilecast-sprite","version":1,"sheet":"sheet.pcx","transcol":0,)"
                            R"("header":{"directions":1,"frames":1024},"frames":[)";
  for (int f = 0; f < 1024; ++f)
    many_frames += (f == 0 ? "" : ",") + std::string(R"({"direction":0,"frame":)") + std::to_string(f) + R"(,"x":)" +
                   std::to_string(f) + R"(,"y":0,"width":1,"height":1,"offset_x":0,"offset_y":0})";
  many_frames += "]}";
  std::string long_name = two_frames;
  long_name.replace(long_name.find("s.pcx"), 1, std::string(200000, 'n'));
  // The command-line target: the manifest's length in two bytes, the manifest, then its sheet.
  const auto manifest_and_sheet = [](const std::string& manifest, const ByteList& sheet) {
    return Concat({{static_cast<std::uint8_t>(manifest.size()), static_cast<std::uint8_t>(manifest.size() >> 8)},
                   Text(manifest),
                   sheet});
  };
  std::string sheet_frames = R"({"format":"tilecast-sprite","version":1,"sheet":"sheet.pcx","transcol":0,"frames":[)";
  for (int f = 0; f < 300; ++f)
    sheet_frames += (f == 0 ? "" : ",") + std::string(R"({"direction":0,"frame":)") + std::to_string(f) + R"(,"x":)" +
                    std::to_string(f) + R"(,"y":0,"width":1,"height":1,"offset_x":0,"offset_y":0})";
  sheet_frames += "]}";
  const ByteList wide_sheet =
      Concat({SeedPcx(300, 1, Concat({Repeated(Ascending(1, 101), 3), {0x0C}})), ByteList(768, 9)});
  const std::string deep_beside_sheet = R"({"format":"tilecast-sprite","version":1,"sheet":"sheet.pcx","deep":)" +
                                        std::string(20000, '[') + std::string(20000, ']') + "}";

  // Aseprite exports of two tags of two frames, one with a pivot slice.
  AsepriteSprite aseprite;
  aseprite.canvas_width = 6;
  aseprite.canvas_height = 5;
  aseprite.tags = 2;
  for (int i = 0; i < 4; ++i) aseprite.cels.push_back({i, 1, 3, 2, {1, 2, -1, 4, 5, 6}});
  const AsepriteExport aseprite_hash =
      BuildAsepriteExport(aseprite, AsepriteData::kHash, AsepriteSheet::kIndexed, tilecast::Palette{}, 0, "walk.png");
  aseprite.pivot = std::pair{3, 4};
  const AsepriteExport aseprite_array =
      BuildAsepriteExport(aseprite, AsepriteData::kArray, AsepriteSheet::kRgba, tilecast::Palette{}, 0, "walk.png");
  // An export of 200 frames and 3000 tags, each playing them all there and back.
  AsepriteSprite long_tags;
  long_tags.canvas_width = 2;
  long_tags.canvas_height = 2;
  long_tags.tags = 0;
  for (int i = 0; i < 200; ++i) long_tags.cels.push_back({i % 2, 0, 1, 1, {1 + i % 200}});
  std::string many_long_tags =
      BuildAsepriteExport(long_tags, AsepriteData::kArray, AsepriteSheet::kIndexed, tilecast::Palette{}, 0, "t.png").json;
  std::string tag_list = R"("frameTags":[)";
  for (int t = 0; t < 3000; ++t)
    tag_list += (t == 0 ? "" : ",") + std::string(R"({"name":"t","from":0,"to":199,"direction":"pingpong"})");
  const std::string no_tags = R"("frameTags":[])";
  many_long_tags.replace(many_long_tags.find(no_tags), no_tags.size(), tag_list + "]");

  const GeneratedFiles files = {
      {"dc6/frames", BuildDc6({{4, 2, 1, 0, Concat({row, row})}, {2, 1, 0, -3, {0x81, 1, 9, 0x80}}})},
      {"dc6/tiles",
       BuildDc6({{256, 1, 0, 0, Concat({{0x7F}, ByteList(127, 0), {0x7F}, ByteList(127, 0), {2, 5, 6, 0x80}})},
                 {3, 2, 0, 0, {3, 7, 8, 9, 0x80, 0x83, 0x80}}})},
      {"dc6/overruns", BuildDc6({{4, 3, 0, 0, {6, 1, 2, 3, 4, 5, 6, 0x85, 0x80, 0x00, 0x80, 1, 2}}})},
      {"dc6/early-end", BuildDc6({{2, 3, 0, 0, {1, 5, 0x80, 0xCD, 0xCD, 0xCD, 1, 6, 0x80}}}, 6, 0xCD)},
      {"dc6/cut", cut},

      {"pcx/plain", Concat({SeedPcx(3, 2, {1, 2, 0xC1, 200, 4, 5, 6, 0x0C}), ByteList(768, 0)})},
      {"pcx/padded", SeedPcx(3, 3, {1, 2, 3, 0, 0xC5, 7, 9, 4, 0, 0xC0, 1}, {.bytes_per_line = 4})},
      {"pcx/run-across", SeedPcx(4, 3, {0xC6, 9, 1, 2, 0xC3, 8, 0xC1, 200, 7, 6, 5, 4})},
      {"pcx/planes", SeedPcx(2, 2, {1, 2, 3, 4, 5, 6}, {.planes = 3})},
      {"pcx/short", SeedPcx(40, 40, Repeated({0xFF, 1}, 10))},
      {"pcx/origin", SeedPcx(2, 2, Concat({{0xC1, 200, 5, 0xC2, 7, 0x0C}, ByteList(768, 0)}), {.xmin = 10, .ymin = 5})},
      {"pcx/uncompressed", SeedPcx(3, 2, {1, 200, 3, 9, 0xC5, 5, 255}, {.bytes_per_line = 4, .encoding = 0})},
      {"pcx/1bit", SeedPcx(10, 2, {0xB0, 0x40, 0xC1, 0xFF, 0xC1, 0xC0},
                           {.bytes_per_line = 2, .bits = 1, .version = 2, .header_map = colours})},
      {"pcx/2bit", SeedPcx(5, 2, {0x1B, 0x80, 0xC2, 0xE4}, {.bytes_per_line = 2, .bits = 2, .version = 0})},
      {"pcx/4bit",
       SeedPcx(3, 2, {0x1F, 0xA0, 0xC2, 0x34}, {.bytes_per_line = 2, .bits = 4, .version = 3, .header_map = colours})},
      {"pcx/1bit-4planes", SeedPcx(8, 2, {0xC3, 0xFF, 0x0F, 0xC4, 0x00},
                                   {.bytes_per_line = 1, .planes = 4, .bits = 1, .version = 4, .header_map = colours})},
      {"pcx/1bit-3planes", SeedPcx(1, 2, {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0x80},
                                   {.bytes_per_line = 2, .planes = 3, .bits = 1, .version = 1})},
      {"pcx/24bit", SeedPcx(2, 2, {10, 20, 30, 40, 50, 0xC3, 200, 1, 2, 3, 4}, {.bytes_per_line = 2, .planes = 3})},
      {"pcx/24bit-uncompressed", SeedPcx(2, 1, {10, 20, 30, 40, 250, 0xC3}, {.planes = 3, .encoding = 0})},

      {"png/indexed-8", BuildPng({3, 2, 3, 8, false, {1, 2, 3, 4, 5, 6}, palette, {255, 0, 128}})},
      {"png/indexed-1", BuildPng({10, 2, 3, 1, false, Counting(20, 1), ByteList(palette.begin(), palette.begin() + 6), {}})},
      {"png/indexed-4-interlaced", BuildPng({9, 9, 3, 4, true, Counting(81, 4), palette, {}})},
      {"png/grey-2-interlaced", BuildPng({5, 7, 0, 2, true, Counting(35, 2), {}, {0, 2}})},
      {"png/grey-key", BuildPng({2, 2, 0, 8, false, {0, 5, 200, 1}, {}, {0, 200}})},
      {"png/rgba", BuildPng({2, 1, 6, 8, false, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {}})},
      {"png/grey-16", BuildPng({2, 1, 0, 16, false, {0x1234, 0xFF00}, {}, {}})},
      {"png/cut", png_cut},

      {"png_stream/indexed-8-every-filter", BuildPng({17, 11, 3, 8, false, Counting(17 * 11, 8), palette, {0, 255, 9}},
                                                     {kCycleFilters, 40, {}})},
      {"png_stream/indexed-2-paeth", BuildPng({13, 6, 3, 2, false, Counting(13 * 6, 2),
                                               ByteList(palette.begin(), palette.begin() + 12), {}}, {4, 0, {}})},
      {"png_stream/indexed-1-sub", BuildPng({21, 3, 3, 1, false, Counting(21 * 3, 1),
                                             ByteList(palette.begin(), palette.begin() + 6), {0}}, {1, 0, {}})},
      {"png_stream/grey-4-average-key", BuildPng({9, 8, 0, 4, false, Counting(72, 4), {}, {0, 3}}, {3, 7, {}})},
      {"png_stream/grey-8-up-text", BuildPng({6, 5, 0, 8, false, Counting(30, 8), {}, {}},
                                             {2, 0, Concat({PngChunk("tEXt", Concat({Text("Comment"), {0}, Text("made by hand")})),
                                                            PngChunk("pHYs", ByteList(9, 1))})})},
      {"png_stream/indexed-4-one-byte-chunks", BuildPng({5, 5, 3, 4, false, Counting(25, 4),
                                                        ByteList(palette.begin(), palette.begin() + 48), {}},
                                                       {kCycleFilters, 1, {}})},
      {"png_stream/rgb-8-every-filter-key", BuildPng({7, 9, 2, 8, false, Counting(7 * 9 * 3, 4), {}, {0, 1, 0, 2, 0, 3}},
                                                     {kCycleFilters, 30, {}})},
      {"png_stream/rgba-8-paeth", BuildPng({11, 4, 6, 8, false, Counting(11 * 4 * 4, 8), {}, {}}, {4, 0, {}})},

      // Pillow's empty 512 x 512 sheet: 512 bytes past 256 KiB of rows, zlib's level 6, one chunk.
      {"png_compressible/empty-512-square", Settings({.width = 512, .offset = 512, .deflater = {0, 6, 62}})},
      // 512 x 1024 with six squares, through the default engine, chunks of 64 bytes and the last 16 on their own.
      {"png_compressible/spotted-512x1024-small-chunks",
       Settings({.width = 512, .multiple = 2, .offset = 1024,
                 .spots = Concat({{6}, {0x10, 0x20, 0, 0, 40, 3}, {0x00, 0x80, 1, 0, 40, 4}, {0x33, 0x33, 2, 0, 40, 5},
                                  {0x10, 0x20, 3, 0, 40, 6}, {0x00, 0x80, 5, 0, 40, 7}, {0x33, 0x33, 6, 0, 40, 8}}),
                 .deflater = {2}, .chunks = {1, 64, 0, 16}})},
      // 1-bit grey 4096 wide, a row of noise every 97, flushed in three places, zlib's level 9 run-length strategy,
      // chunks of 1, 0 and 300 bytes cycling.
      {"png_compressible/grey-1-noise-rows-flushed",
       Settings({.kind = 3 | 4, .width = 4096, .multiple = 2, .offset = 200, .filters = 5, .noise_every = 97,
                 .flushes = {3, 0x00, 0x10, 0, 0, 0x00, 0x00, 1, 0, 0x77, 0x77, 1, 0},
                 .deflater = {0, 39, 62}, .strip = 31, .chunks = {3, 1, 0, 0, 0, 0x2C, 0x01, 5}})},
      // 4-bit indexed, four multiples of 256 KiB of rows, filters cycling, the program's zlib in long chunks.
      {"png_compressible/indexed-4-four-pieces",
       Settings({.kind = 1, .width = 1500, .multiple = 4, .offset = 3, .filters = 5, .deflater = {1},
                 .chunks = {1, 0x00, 0x84, 0}})},
      // RGBA 700 wide, three multiples of 256 KiB of rows, a row of noise every 13, Paeth, the default engine in chunks of 64 KiB.
      {"png_compressible/rgba-paeth-noise-rows",
       Settings({.kind = 8 | 16, .width = 700, .multiple = 3, .offset = 40, .filters = 4, .noise_every = 13,
                 .deflater = {2}, .chunks = {1, 0x00, 0x84, 3}})},
      // RGB 1000 wide, black transparent, filters cycling, zlib's level 1 in chunks of 300 bytes.
      {"png_compressible/rgb-black-key-filters-cycling",
       Settings({.kind = 8 | 32, .width = 1000, .multiple = 2, .offset = 9, .filters = 5, .noise_every = 50,
                 .deflater = {0, 1, 62}, .chunks = {1, 0x2C, 0x01, 0}})},

      {"roundtrip/opaque", RoundTrip({5, 0, 3, 0, 0}, Ascending(0, 40))},
      {"roundtrip/transparent", RoundTrip({44, 1, 2, 1, 0}, transparent_pixels)},
      {"roundtrip/outside-range", RoundTrip({9, 0, 1, 3, 44}, {44, 1, 2, 255})},
      {"roundtrip/escapes", RoundTrip({200, 0, 4, 0, 192}, Ascending(192, 256))},

      {"options/seed-count", Arguments({"-q", "-maxpixels", "-9223372036854775809", "b.dc6"})},
      {"options/seed-refusals", Arguments({"-transcol", "0x10", "-transcol"})},
      {"options/seed-settings", Arguments({"a.pcx", "-transcol", " +12 ", "-pal", "x.pal"})},
      {"options/seed-words", Arguments({"-transcoll", "--help", "-?", "--version", "-h"})},

      {"sprite/two-directions", sprite_two_directions},
      {"sprite/odd-termination", sprite_odd_termination},
      {"sprite/raw-streams", sprite_raw_streams},
      {"sprite/wild-offsets", sprite_wild_offsets},

      {"aseprite/written", WrittenAseprite()},
      {"aseprite/layers", LayeredAseprite(false)},
      {"aseprite/old-count", LayeredAseprite(true)},
      {"aseprite/rgba", AseFile(4, 3, 32, {{AseLayerChunk({"a"}), AseLayerChunk({"b", 1, 0, 0, 0, 255}),
                                             AseImageCel(0, 0, 0, 4, 3, Repeated({200, 10, 0, 255}, 12)),
                                             AseImageCel(1, 1, 1, 2, 1, Repeated({0, 0, 100, 128}, 2))}})},
      {"aseprite/large", AseFile(1000, 1000, 8, {{AseLayerChunk({"a"}), AseImageCel(0, 5, 5, 990, 990, ByteList(990 * 990, 7))}})},
      {"aseprite/many-frames", [] {
         std::vector<std::vector<ByteList>> frames = {{AseLayerChunk({"a"}), AseImageCel(0, 1, 1, 3, 3, Ascending(1, 10))}};
         for (int i = 1; i < 300; ++i) frames.push_back({AseLinkedCel(0, i % 7, i % 5, i - 1)});
         return AseFile(10, 10, 8, frames);
       }()},

      {"manifest/two-frames", Text(two_frames)},
      {"manifest/aseprite-hash", Text(aseprite_hash.json)},
      {"manifest/aseprite-array-pivot", Text(aseprite_array.json)},
      {"manifest/not-json", Text(R"({"format": "tilecast-sprite", "version": 1, "frames": [1, 2)")},
      {"manifest/deep-lists", Text(deep_lists)},
      {"manifest/deep-objects", Text(deep_objects)},
      {"manifest/1024-frames", Text(many_frames)},
      {"manifest/long-name", Text(long_name)},
      {"manifest/aseprite-long-tags", Text(many_long_tags)},
      {"cli_manifest/300-frames", manifest_and_sheet(sheet_frames, wide_sheet)},
      {"cli_manifest/deep-lists", manifest_and_sheet(deep_beside_sheet, wide_sheet)},

      // GIF animations: width and height kinds, transparent index + 1 and delay / 11 (16 bits each),
      // the colour table, frame count, odd-frame marker, then per frame its colour count and pixels.
      {"gif/two-frames", Concat({{2, 1, 6, 0, 10, 0}, pal_file, {2, 0}, {3, 0, 1, 2, 2, 1, 0}, {9, 5, 6, 7, 8, 5, 6}})},
      {"gif/refused-size", Concat({{255, 4, 0, 0, 0, 0}, pal_file, {1, 0, 1, 0}})},

      {"palette/raw", pal_file},
      {"palette/raw-then-colours", Concat({pal_file, reversed, {1, 2, 3}})},
      {"palette/pcx", Concat({SeedPcx(3, 2, {1, 2, 0xC1, 200, 4, 5}), {0x0C}, pal_file})},
      {"palette/gimp", Text("GIMP Palette\nName: units\nColumns: 4\n#\n  0   0   0\tblack\n255 128 7 x\n\n1 2 3\n")},
      {"palette/gimp-crlf", Text("GIMP Palette\r\n10\t20\t30\r\n")},
      {"palette/jasc", Text("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 255 255\r\n1 2 3\r\n")},
      {"palette/png-signature", Concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ByteList(40, 0)})},
      // The kinds known by name (the target tries every input under each name).
      {"palette/act-772", Concat({pal_file, {0, 200, 0, 7}})},
      {"palette/act-no-transparent", Concat({pal_file, {1, 0, 0xFF, 0xFF}})},
      {"palette/paintnet", Text(";paint.net Palette File\r\n;Colors: 3\r\nFF000000\r\nff80FF07\r\n\r\n00010203\r\n")},
      {"palette/hex", Text("000000\nFFffFF\n\n102030")},
      {"palette/hex-256", [] {
         std::string lines;
         for (int i = 0; i < 256; ++i) lines += "0000" + std::string(1, "0123456789abcdef"[i / 16]) +
                                                std::string(1, "0123456789ABCDEF"[i % 16]) + "\n";
         return Text(lines);
       }()},
  };
  return WriteOrCheck(argc, argv, files);
}
