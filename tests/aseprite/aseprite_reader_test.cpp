// The reader and compositor of Aseprite files on files built chunk by chunk
// here: which layers are drawn and in what order, cels beyond the canvas,
// linked cels, tilemaps with flips, the old chunk count, exact RGBA
// blending, and refusals of what would not be composited exactly or is damaged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aseprite/aseprite.h"
#include "common/fatal_error.h"
#include "fixtures/aseprite_file_fixtures.h"

namespace tilecast::aseprite {
namespace {

using List = fixtures::ByteList;
using fixtures::AseLayer;
using fixtures::AseChunk;
using fixtures::AseLinkedCel;
using fixtures::AseTilemapCel;
using fixtures::AseTilesetChunk;

List LayerChunk(const AseLayer& l) { return fixtures::AseLayerChunk(l); }
List ImageCel(int layer, int x, int y, int w, int h, const List& pixels, bool compressed = true, int z = 0,
              int opacity = 255) {
  return fixtures::AseImageCel(layer, x, y, w, h, pixels, compressed, z, opacity);
}
// Each inner list holds one frame's chunks in file order. The layer chunks go into frame 0, and
// the cels of later frames refer to them by index.
List File(int width, int height, int depth, const std::vector<std::vector<List>>& frames, bool old_count = false,
          int transparent = 0) {
  return fixtures::AseFile(width, height, depth, frames, old_count, transparent);
}

// The indices of a composited indexed frame, -1 where no layer set the pixel.
std::vector<int> Indices(const List& file, int frame = 0) {
  // The sprite is read first and then composited against the same bytes, so a refusal from either
  // step leaves this function as an exception.
  const Sprite sprite = ReadSprite(file, "t.aseprite");
  Canvas canvas;
  Composite(sprite, file, frame, "t.aseprite", {}, canvas);
  std::vector<int> out;
  // The covered mask tells an index 0 that was drawn from a pixel no layer touched. This pairs one
  // mask entry with one pixel byte, so it suits 8-bit files only.
  for (std::size_t i = 0; i < canvas.pixels.size(); ++i) out.push_back(canvas.covered[i] != 0 ? canvas.pixels[i] : -1);
  return out;
}

// Gives the text of a FatalErrorReport, or "" when the run ends normally. Other exceptions pass
// through and fail the test.
std::string Refusal(const std::function<void()>& run) {
  try {
    run();
  } catch (const FatalErrorReport& e) {
    return e.what();
  }
  return "";
}

struct DrawCase {
  const char* name;
  std::vector<AseLayer> layers;
  std::vector<List> cels;  // frame 0's cels (after the layers)
  std::vector<int> expected;  // 3 x 2 canvas
  int transparent = 0;
  bool old_count = false;
};

TEST(AsepriteComposite, ShownLayersAreDrawnBottomToTop) {
  const AseLayer bottom{"bottom"}, top{"top"};
  AseLayer hidden{"hidden"};
  hidden.flags = 0;
  AseLayer reference{"reference"};
  // The layer is visible (1) as well as a reference (64), so only the reference flag can keep it
  // out.
  reference.flags = 1 | 64;
  AseLayer hidden_group{"group"};
  hidden_group.flags = 0;
  hidden_group.type = 1;
  AseLayer child{"child"};
  // Level 1 right after a group at level 0 makes this the group's child. Its own flags stay at
  // their default, so the group alone hides it.
  child.level = 1;
  AseLayer background{"background"};
  background.flags = 1 | 8;
  const List six = {1, 2, 3, 4, 5, 6};
  // Cels name layers by their place in the list, and groups count too: the child after "bottom"
  // and "group" is layer 2. In the cut case the cel starts at x -1, y 1, so its row 1 2 3 leaves 2
  // and 3 on the canvas's second row, and its row 4 5 6 falls below the canvas. In the z-index
  // case 8 lies on the lower layer but wins through its z of 1.
  const DrawCase cases[] = {
      {"one layer", {bottom}, {ImageCel(0, 0, 0, 3, 2, six)}, {1, 2, 3, 4, 5, 6}},
      {"the top layer covers the bottom one, its transparent index shows through",
       {bottom, top},
       {ImageCel(0, 0, 0, 3, 2, six), ImageCel(1, 1, 0, 2, 1, {9, 0})},
       {1, 9, 3, 4, 5, 6}},
      {"a hidden layer is left out", {bottom, hidden}, {ImageCel(0, 0, 0, 3, 2, six), ImageCel(1, 0, 0, 1, 1, {9})},
       {1, 2, 3, 4, 5, 6}},
      {"a reference layer is left out", {bottom, reference},
       {ImageCel(0, 0, 0, 3, 2, six), ImageCel(1, 0, 0, 1, 1, {9})}, {1, 2, 3, 4, 5, 6}},
      {"a hidden group's layers are left out", {bottom, hidden_group, child},
       {ImageCel(0, 0, 0, 3, 2, six), ImageCel(2, 0, 0, 1, 1, {9})}, {1, 2, 3, 4, 5, 6}},
      {"the background's transparent index is a colour", {background}, {ImageCel(0, 0, 0, 3, 1, {0, 7, 0})},
       {0, 7, 0, -1, -1, -1}},
      {"a cel beyond the canvas is cut at its edges", {bottom}, {ImageCel(0, -1, 1, 3, 2, six)}, {-1, -1, -1, 2, 3, -1}},
      {"a positive z-index draws a cel in front of the layers above",
       {bottom, top},
       {ImageCel(0, 0, 0, 1, 1, {8}, true, 1), ImageCel(1, 0, 0, 1, 1, {9})},
       {8, -1, -1, -1, -1, -1}},
      {"an uncompressed cel", {bottom}, {ImageCel(0, 0, 0, 3, 2, six, false)}, {1, 2, 3, 4, 5, 6}},
      {"an unknown chunk is skipped", {bottom}, {AseChunk(0x7777, {1, 2, 3}), ImageCel(0, 0, 0, 3, 2, six)},
       {1, 2, 3, 4, 5, 6}},
      {"the old chunk count of files before the new one", {bottom}, {ImageCel(0, 0, 0, 3, 2, six)},
       {1, 2, 3, 4, 5, 6}, 0, true},
      {"another transparent index", {bottom}, {ImageCel(0, 0, 0, 3, 2, six)}, {1, 2, -1, 4, 5, 6}, 3},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<List> chunks;
    for (const AseLayer& l : c.layers) chunks.push_back(LayerChunk(l));
    // The layers come before the cels that name them by index.
    chunks.insert(chunks.end(), c.cels.begin(), c.cels.end());
    EXPECT_EQ(Indices(File(3, 2, 8, {chunks}, c.old_count, c.transparent)), c.expected);
  }
}

TEST(AsepriteComposite, LinkedCelsShowTheImageOfTheFrameTheyName) {
  const List file = File(3, 1, 8,
                         {{LayerChunk({"a"}), ImageCel(0, 0, 0, 1, 1, {5})},
                          {AseLinkedCel(0, 2, 0, 0)},
                          {AseLinkedCel(0, 1, 0, 1)},  // a link to a link
                          {AseLinkedCel(0, 0, 0, 9)}});  // to a frame that is not there: nothing
  // A linked cel takes the image but keeps its own position: frame 0 has the 5 at x 0, this frame
  // shows it at x 2. Frame 2 reaches the same image through frame 1 and puts it at x 1.
  EXPECT_EQ(Indices(file, 1), (std::vector<int>{-1, -1, 5}));
  EXPECT_EQ(Indices(file, 2), (std::vector<int>{-1, 5, -1}));
  EXPECT_EQ(Indices(file, 3), (std::vector<int>{-1, -1, -1}));
}

TEST(AsepriteComposite, TheBoxIsWhatTheCelsCoverInsideTheCanvas) {
  const List file = File(10, 8, 8,
                         {{LayerChunk({"a"}), LayerChunk({"b"}), ImageCel(0, 2, 3, 2, 2, {1, 1, 1, 1}),
                           ImageCel(1, 7, -2, 5, 4, List(20, 2))},
                          {}});
  const Sprite sprite = ReadSprite(file, "t");
  Canvas canvas;
  Composite(sprite, file, 0, "t", {}, canvas);
  // The first cel spans 2,3 to 4,5 and the second 7,-2 to 12,2, which the canvas cuts to 7,0 to
  // 10,2. Their union is 2,0 to 10,5, with the right and bottom ends exclusive.
  EXPECT_EQ((std::vector<int>{canvas.x0, canvas.y0, canvas.x1, canvas.y1}), (std::vector<int>{2, 0, 10, 5}));
  // The canvas still holds frame 0's box here, so this also checks that compositing again starts
  // afresh.
  Composite(sprite, file, 1, "t", {}, canvas);
  EXPECT_TRUE(canvas.Empty()) << "an empty frame";
}

TEST(AsepriteComposite, TilemapsAreDrawnFromTheirTilesetsWithFlips) {
  // Two 2 x 2 tiles: 0 empty, 1 = {1 2 / 3 4}; the map: tile 1 plain, x-flipped, y-flipped, its axes swapped, then empty.
  AseLayer map{"map"};
  map.type = 2;
  // This must be the id given to the tileset chunk below, which is not its position in the file.
  map.tileset = 7;
  const List file = File(10, 2, 8,
                         {{AseTilesetChunk(7, 2, 2, 2, {0, 0, 0, 0, 1, 2, 3, 4}), LayerChunk(map),
                           AseTilemapCel(0, 0, 0, 5, 1, {1u, 0x80000001u, 0x40000001u, 0x20000001u, 0u})}});
  // Each tile fills two columns of both rows: 1 2 over 3 4 becomes 2 1 over 4 3 when x-flipped, 3
  // 4 over 1 2 when y-flipped, and 1 3 over 2 4 with its axes swapped.
  EXPECT_EQ(Indices(file),
            (std::vector<int>{1, 2, 2, 1, 3, 4, 1, 3, -1, -1, 3, 4, 4, 3, 1, 2, 2, 4, -1, -1}));
}

TEST(AsepriteComposite, RgbaLayersBlendExactlyAsAsepriteDoes) {
  const List back = {200, 0, 0, 255};
  const List half_blue = {0, 0, 100, 128};
  const List file =
      File(1, 1, 32, {{LayerChunk({"a"}), LayerChunk({"b"}), ImageCel(0, 0, 0, 1, 1, back), ImageCel(1, 0, 0, 1, 1, half_blue)}});
  const Sprite sprite = ReadSprite(file, "t");
  Canvas canvas;
  Composite(sprite, file, 0, "t", {}, canvas);
  // With alpha 128 of 255, red goes from 200 to about 99.6 and blue from 0 to about 50.2, which
  // round to 100 and 50. The opaque back keeps the result's alpha at 255.
  EXPECT_EQ(List(canvas.pixels.begin(), canvas.pixels.end()), (List{100, 0, 50, 255}));
  // Grayscale: a value and an alpha a pixel, blended the same way, shown as grey.
  const List grey = File(1, 1, 16, {{LayerChunk({"a"}), LayerChunk({"b"}), ImageCel(0, 0, 0, 1, 1, {200, 255}),
                                     ImageCel(1, 0, 0, 1, 1, {0, 128})}});
  const Sprite grey_sprite = ReadSprite(grey, "t");
  Composite(grey_sprite, grey, 0, "t", {}, canvas);
  // The file stores two bytes a pixel, but the canvas gives four: the blended value 100 three
  // times, then the alpha.
  EXPECT_EQ(List(canvas.pixels.begin(), canvas.pixels.end()), (List{100, 100, 100, 255}));
}

TEST(AsepriteComposite, WhatWouldNotBeCompositedExactlyIsRefusedNamingTheLayer) {
  AseLayer multiply{"Shade"};
  multiply.blend = 1;
  AseLayer faded{"Glow"};
  faded.opacity = 128;
  AseLayer hidden_multiply{"Off"};
  hidden_multiply.blend = 1;
  hidden_multiply.flags = 0;
  // An empty message marks a case that must be composited without a refusal.
  const struct {
    std::vector<List> chunks;
    std::string message;
  } cases[] = {
      {{LayerChunk(multiply), ImageCel(0, 0, 0, 1, 1, {1})}, "layer \"Shade\" is drawn in blend mode Multiply"},
      {{LayerChunk(faded), ImageCel(0, 0, 0, 1, 1, {1})}, "layer \"Glow\" has opacity 128"},
      {{LayerChunk({"Cel"}), ImageCel(0, 0, 0, 1, 1, {1}, true, 0, 50)}, "the cel of layer \"Cel\" has opacity 50"},
      {{LayerChunk(hidden_multiply), ImageCel(0, 0, 0, 1, 1, {1})}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const List file = File(1, 1, 8, {c.chunks});
    const std::string refusal = Refusal([&] { Indices(file); });
    if (c.message.empty()) {
      EXPECT_EQ(refusal, "") << "a hidden layer is never refused";
      // The checks below cannot serve this case: an empty message is found in any text, and the
      // advice to hide the layer is absent when nothing is refused.
      continue;
    }
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("hide the layer, or merge it"), std::string::npos) << refusal;
  }
}

TEST(AsepriteReader, DamagedFilesAreRefusedBeforeAnythingLarge) {
  const List good = File(3, 2, 8, {{LayerChunk({"a"}), ImageCel(0, 0, 0, 3, 2, {1, 2, 3, 4, 5, 6})}});
  List cut = good;
  // The frame header still states the full size, so it now claims ten bytes more than the file has
  // left.
  cut.resize(cut.size() - 10);
  // The cel announces 3,600,000,000 pixels over a stream made from three bytes, so the size has to
  // be checked against the stream's length before memory is taken for it.
  List huge_cel = File(3, 2, 8, {{LayerChunk({"a"}), ImageCel(0, 0, 0, 60000, 60000, {1, 2, 3})}});
  List bad_chunk = good;
  // The file header takes 128 bytes and the frame header 16, so this overwrites the size field of
  // the first chunk. A chunk's own header is 6 bytes, and a size of 3 cannot even cover that.
  StoreU32LE(bad_chunk.data() + 128 + 16, 3);  // a chunk smaller than its own header
  List bad_depth = good;
  // The colour depth is the 16-bit field at byte 12 of the file header; the format knows 8, 16 and
  // 32.
  StoreU16LE(bad_depth.data() + 12, 24);
  const struct {
    const char* name;
    List file;
    const char* message;
  } cases[] = {
      {"cut short", cut, "frame 0 claims"},
      {"a cel larger than its bytes can inflate to", huge_cel, "more than its"},
      {"a chunk smaller than its header", bad_chunk, "does not fit the frame"},
      {"a depth that is none of Aseprite's", bad_depth, "colour depth 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Indices both reads and composites, so the refusal may come from either step.
    const std::string refusal = Refusal([&] { Indices(c.file); });
    EXPECT_NE(refusal.find(c.message), std::string::npos) << refusal;
  }
  // A damaged pixel stream.
  List damaged = good;
  // The cel is the last chunk, so its zlib stream ends the file. The third byte from the end
  // belongs to the closing Adler-32, and the damage shows only when that sum is checked.
  damaged[damaged.size() - 3] ^= 0xFF;
  EXPECT_NE(Refusal([&] { Indices(damaged); }).find("is damaged"), std::string::npos);
}

TEST(AsepriteReader, TheWriterGivesBackWhatItWasGiven) {
  WrittenSprite s;
  s.width = 4;
  s.height = 3;
  s.transparent_index = 9;
  for (int i = 0; i < 256; ++i) s.palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i * 0x010203);
  s.user_text = "note";
  // The 2 x 2 image sits at 1,1 and includes the transparent index 9, which must come back as an
  // unset pixel.
  s.frames.push_back({1, 1, 2, 2, {1, 2, 9, 4}});
  // A frame without an image must still be written and counted.
  s.frames.push_back({});
  s.tags.push_back({"walk", 0, 1, kPingPong});
  s.slice.name = "origin";
  s.slice.keys.push_back({0, 0, 0, 4, 3, true, 2, 2});
  const Bytes file = WriteSprite(s);
  const Sprite read = ReadSprite(file, "t");
  EXPECT_EQ(read.frames.size(), 2u);
  EXPECT_EQ(read.transparent_index, 9);
  EXPECT_EQ(read.user_text, "note");
  ASSERT_EQ(read.tags.size(), 1u);
  EXPECT_EQ(read.tags[0].name, "walk");
  EXPECT_EQ(read.tags[0].direction, kPingPong);
  ASSERT_EQ(read.slices.size(), 1u);
  EXPECT_EQ(read.slices[0].keys[0].pivot_x, 2);
  const std::array<std::uint32_t, 256> palette = PaletteAt(read, file, 0);
  // Entry 5 is 0x050A0F. The mask leaves the top byte out of the comparison.
  EXPECT_EQ(palette[5] & 0xFFFFFF, 5u * 0x010203);
  // On the 4 x 3 canvas, 1 and 2 land in the middle row at x 1 and 2. Below them the 9 reads as
  // -1, and the 4 stays at x 2.
  EXPECT_EQ(Indices(List(file.begin(), file.end())), (std::vector<int>{-1, -1, -1, -1, -1, 1, 2, -1, -1, -1, 4, -1}));
}

}  // namespace
}  // namespace tilecast::aseprite
