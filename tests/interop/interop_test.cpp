// tilecast and the image tools its users edit with: each peer's 8-bit PCX
// files convert to DC6 and back with the indices the peer itself reads, each
// peer reads tilecast's PCX files as tilecast meant them, and 24-bit files are
// refused. A peer that is not installed has its tests skipped, visibly.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "interop/interop_support.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"
#include "sprite/sprite_fixtures.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ScratchFolder;
using testing::ColourfulPalette;
using testing::MixedIndices;
using testing::ToRgb;
using testing::kPeers;

class Interop : public testing::PeerTest {
 protected:
  // The peer's reading of a PCX file; its pixels are red-green-blue.
  PeerView PeerReads(const std::string& name) { return PeerReadsWith("read", name); }

  void PeerWrites(int width, int height, const ByteList& indices, const std::string& name) {
    folder_.Write("indices.bin", indices);
    folder_.Write("palette.rgb", ColourfulPalette());
    const testing::RunResult run =
        folder_.RunProgram({"/usr/bin/python3", kPeers, "write", peer(), std::to_string(width), std::to_string(height),
                            "indices.bin", "palette.rgb", name});
    ASSERT_EQ(run.exit_status, 0) << peer() << " could not write " << name;
  }

};

// What the peer wrote must be the kind of file under test: 8 bits, one plane, a palette at the end.
void ExpectEightBitPaletted(const ByteList& file) {
  ASSERT_GT(file.size(), 128u + 769u);
  EXPECT_EQ(file[3], 8) << "bits per pixel";
  EXPECT_EQ(file[65], 1) << "planes";
  EXPECT_EQ(file[file.size() - 769], 12) << "palette marker";
}

TEST_P(Interop, ReadsThePeersPicturesBackAsThePeerReadsThem) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {257, 3}, {300, 200}, {333, 251}, {600, 600}};
  int round = 0;
  for (const auto& [width, height] : sizes) {
    ++round;
    SCOPED_TRACE(peer() + " " + std::to_string(width) + " x " + std::to_string(height));
    PeerWrites(width, height, MixedIndices(width, height, static_cast<std::uint32_t>(round)), "art.pcx");
    const ByteList peer_file = folder_.Read("art.pcx");
    ExpectEightBitPaletted(peer_file);
    const PeerView expected = PeerReads("art.pcx");
    ASSERT_EQ(expected.width, width);
    ASSERT_EQ(expected.height, height);

    // To DC6 and back, with and without transparent runs.
    std::vector<std::string> options;
    if (round % 2 == 0) options = {"-transcol", "17"};
    ASSERT_EQ(folder_.RoundTrip("art", options), "");

    ConversionState state;
    const ImageBuffer ours = DecodePCX(state, folder_.Read("art.pcx"));
    ASSERT_EQ(ours.width, width);
    ASSERT_EQ(ours.height, height);
    const ByteList indices(ours.pixels.begin(), ours.pixels.end());
    const ByteList peer_palette(peer_file.end() - 768, peer_file.end());
    EXPECT_TRUE(ToRgb(indices, peer_palette) == expected.pixels) << "colours differ";
    if (expected.indices) {
      EXPECT_TRUE(indices == *expected.indices) << "indices differ";
    }
  }
}

TEST_P(Interop, PeerReadsTheFilesTilecastWrites) {
  // Frames of odd widths and one-pixel rows, and a joined picture; with the default palette and a given one.
  const std::pair<int, int> frame_sizes[] = {{3, 5}, {1, 1}, {257, 1}, {1, 7}, {64, 64}};
  const testing::MixedFrameSet set = testing::MixedFrames(frame_sizes);
  folder_.Write("anim.dc6", fixtures::BuildDc6(set.frames));
  const ImageBuffer panel = fixtures::PatternPicture(333, 251, 4);
  folder_.Write("panel.dc6", testing::ExpectedDc6(panel, true, 0));

  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 11 + 3);
  folder_.Write("units.pal", bgr);
  const Palette given_colours = fixtures::ColoursOfPaletteFile(bgr);
  const ByteList given(given_colours.begin(), given_colours.end());
  ConversionState defaults;
  defaults.palette = DefaultPalette();
  const ByteList default_rgb(defaults.palette.begin(), defaults.palette.end());

  for (const bool with_palette : {false, true}) {
    SCOPED_TRACE(peer() + (with_palette ? " with -pal" : " with the default palette"));
    const ByteList& palette = with_palette ? given : default_rgb;
    std::vector<std::string> extra;
    if (with_palette) extra = {"-pal", "units.pal"};

    std::vector<std::string> frame_args = {"anim.dc6"};
    frame_args.insert(frame_args.end(), extra.begin(), extra.end());
    ASSERT_EQ(folder_.Run(frame_args).exit_status, 0);
    for (std::size_t i = 0; i < set.frames.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "anim-%03zu.pcx", i);
      const PeerView view = PeerReads(name);
      EXPECT_EQ(view.width, set.frames[i].width) << name;
      EXPECT_EQ(view.height, set.frames[i].height) << name;
      EXPECT_TRUE(view.pixels == ToRgb(set.pixels[i], palette)) << name << ": colours differ";
      if (view.indices) {
        EXPECT_TRUE(*view.indices == set.pixels[i]) << name << ": indices differ";
      }
    }

    // The joined picture: transparent pixels were stored as colour 0 and come back as 0.
    std::vector<std::string> panel_args = {"panel.dc6"};
    panel_args.insert(panel_args.end(), extra.begin(), extra.end());
    ASSERT_EQ(folder_.Run(panel_args).exit_status, 0);
    const PeerView view = PeerReads("panel.pcx");
    EXPECT_EQ(view.width, 333);
    EXPECT_EQ(view.height, 251);
    const ByteList panel_pixels(panel.pixels.begin(), panel.pixels.end());
    EXPECT_TRUE(view.pixels == ToRgb(panel_pixels, palette)) << "panel colours differ";
    if (view.indices) {
      EXPECT_TRUE(*view.indices == panel_pixels) << "panel indices differ";
    }
  }
}

// A 24-bit picture holds colours: refused without -pal, its colours matched
// to the palette's indices with it.
TEST_P(Interop, TwentyFourBitPicturesOfThePeerNeedPal) {
  const int width = 7, height = 4;
  const ByteList palette = ColourfulPalette();
  const ByteList indices = MixedIndices(width, height, 3);
  folder_.Write("colour.rgb", ToRgb(indices, palette));
  ASSERT_EQ(folder_
                .RunProgram({"/usr/bin/python3", kPeers, "write24", peer(), std::to_string(width),
                             std::to_string(height), "colour.rgb", "photo.pcx"})
                .exit_status,
            0);
  const ByteList file = folder_.Read("photo.pcx");
  ASSERT_GE(file.size(), 128u);
  EXPECT_EQ(file[65], 3) << "the peer did not write three planes";
  const testing::RunResult run = folder_.Run({"photo.pcx"});
  EXPECT_EQ(run.output, testing::Banner() + testing::ErrorReport("Bad pcx file\n24-bit colour (3 planes) holds "
                                                                 "colours, not indices; give -pal FILE with the "
                                                                 "palette they come from, and each colour is matched "
                                                                 "to its index there\n"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_FALSE(folder_.Exists("photo.dc6"));

  ByteList bgr = fixtures::PaletteFileOf(palette);
  folder_.Write("units.pal", bgr);
  ASSERT_EQ(folder_.Run({"photo.pcx", "-pal", "units.pal"}).exit_status, 0);
  EXPECT_EQ(folder_.Read("photo.dc6"),
            testing::ExpectedDc6(ImageBuffer{width, height, Bytes(indices.begin(), indices.end())}, false, 0));
}

// ImageMagick writes its own palette order: after a one-pixel edit most
// indices have moved, though every colour is still right. With -pal the
// colours are matched back, so only the edited pixel changes in the DC6 file.
TEST(ImageMagickEdit, ReorderedPaletteKeepsTheIndicesWithPal) {
  ScratchFolder folder;
  if (folder.RunProgram({"/usr/bin/python3", kPeers, "available", "imagemagick"}).exit_status != 0)
    GTEST_SKIP() << "ImageMagick unavailable";
  const ByteList palette = ColourfulPalette();
  ByteList bgr = fixtures::PaletteFileOf(palette);
  folder.Write("units.pal", bgr);
  const int width = 300, height = 200, edit_x = 3, edit_y = 4, edit_index = 200;
  ByteList indices = MixedIndices(width, height, 5);
  // Every index in use, so that the edit adds no colour and ImageMagick keeps 256.
  for (int i = 0; i < 256; ++i)
    indices[static_cast<std::size_t>(width * (height - 1) + i)] = static_cast<std::uint8_t>(i);
  ImageBuffer picture{width, height, Bytes(indices.begin(), indices.end())};
  folder.Write("panel.dc6", testing::ExpectedDc6(picture, false, 0));
  ASSERT_EQ(folder.Run({"panel.dc6", "-pal", "units.pal"}).exit_status, 0);

  char colour[8];
  std::snprintf(colour, sizeof colour, "%02x%02x%02x", palette[3 * edit_index], palette[3 * edit_index + 1],
                palette[3 * edit_index + 2]);
  ASSERT_EQ(folder
                .RunProgram({"/usr/bin/python3", kPeers, "edit", "imagemagick", "panel.pcx", "edited.pcx",
                             std::to_string(edit_x), std::to_string(edit_y), colour})
                .exit_status,
            0);
  ConversionState state;
  const ImageBuffer as_written = DecodePCX(state, folder.Read("edited.pcx"));
  ASSERT_EQ(as_written.pixels.size(), indices.size());
  std::size_t moved = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) moved += as_written.pixels[i] != indices[i] ? 1 : 0;
  ASSERT_GT(moved, indices.size() / 4) << "ImageMagick kept the palette order: this test shows nothing";

  ASSERT_EQ(folder.Run({"edited.pcx", "-pal", "units.pal"}).exit_status, 0);
  ByteList expected = indices;
  expected[static_cast<std::size_t>(edit_y * width + edit_x)] = edit_index;
  EXPECT_EQ(folder.Read("edited.dc6"),
            testing::ExpectedDc6(ImageBuffer{width, height, Bytes(expected.begin(), expected.end())}, false, 0));
}

INSTANTIATE_TEST_SUITE_P(Peers, Interop, ::testing::Values("pillow", "imagemagick", "netpbm"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A sprite sheet that the peer opened and saved again rebuilds to the same
// DC6 file as the sheet tilecast wrote, and that file equals the original.
class SheetInterop : public testing::PeerTest {};

TEST_P(SheetInterop, ResavedSheetRebuildsTheSameSprite) {
  testing::SpriteTestFile sprite;
  sprite.directions = 2;
  sprite.frames = 3;
  for (int i = 0; i < 6; ++i)
    sprite.blocks.push_back(testing::RandomFrame(8 + i, 12 - i, i * 3 - 8, -i, static_cast<std::uint32_t>(i), 77));
  const ByteList original = testing::BuildSpriteDc6(sprite);
  // A palette of the game's: the peer must keep it, and the indices with it.
  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  folder_.Write("game.pal", bgr);
  // PCX as it stands; PNG with its transparent index, which Pillow keeps and GIMP moves to entry 0, turning
  // the entries before it (the frames use indices below the one picked, so their pixels move too).
  for (const std::string format : {"pcx", "png"}) {
    SCOPED_TRACE(format);
    const std::string sheet = "walk." + format;
    folder_.Write("walk.dc6", original);
    std::vector<std::string> args = {"walk.dc6", "-sheet", "-pal", "game.pal"};
    if (format == "png") args.push_back("-png");
    ASSERT_EQ(folder_.Run(args).exit_status, 0);
    std::filesystem::remove(folder_ / "walk.dc6");
    ASSERT_EQ(folder_.Run({"walk.json", "-pal", "game.pal"}).exit_status, 0);
    const ByteList from_tilecast = folder_.Read("walk.dc6");

    const testing::RunResult resave = folder_.RunProgram(
        {"/usr/bin/python3", kPeers, format == "png" ? "resave_png" : "resave", GetParam(), sheet, "resaved." + format});
    ASSERT_EQ(resave.exit_status, 0) << resave.output;
    std::filesystem::rename(folder_ / ("resaved." + format), folder_ / sheet);
    std::filesystem::remove(folder_ / "walk.dc6");
    const testing::RunResult rebuild = folder_.Run({"walk.json", "-pal", "game.pal"});
    ASSERT_EQ(rebuild.exit_status, 0) << rebuild.output;
    EXPECT_EQ(folder_.Read("walk.dc6"), from_tilecast);
    EXPECT_EQ(
        testing::SpriteDifference(testing::ReadSpriteDc6(original), testing::ReadSpriteDc6(folder_.Read("walk.dc6"))),
        "");
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, SheetInterop, ::testing::Values("pillow", "gimp"),
                         [](const auto& info) { return info.param; });

// The other kinds of PCX file that peers write: 1, 2 and 4 bits, bit planes,
// uncompressed scan lines, picture origins, 24-bit colour.
class InteropKinds : public Interop {};

struct PeerKind {
  int bits;
  int planes;
  int encoding;
};

// What each kind's header must say, so that a peer that changes what it writes is noticed.
const std::map<std::string, PeerKind> kPeerKinds = {
    {"1bit", {1, 1, 1}},
    {"1bit-2planes", {1, 2, 1}},
    {"1bit-3planes", {1, 3, 1}},
    {"1bit-4planes", {1, 4, 1}},
    {"2bit", {2, 1, 1}},
    {"4bit", {4, 1, 1}},
    {"8bit-origin", {8, 1, 1}},
    {"24bit-origin", {8, 3, 1}},
    {"8bit-uncompressed", {8, 1, 0}},
    {"24bit-uncompressed", {8, 3, 0}},
};

TEST_P(InteropKinds, ReadsEveryKindThePeerWritesAsThePeerReadsIt) {
  const testing::RunResult run =
      folder_.RunProgram({"/usr/bin/python3", kPeers, "kinds", peer(), folder_.path().string()});
  ASSERT_EQ(run.exit_status, 0) << peer() << " could not write its kinds";
  std::istringstream names(run.output);
  std::string kind;
  int kinds_read = 0;
  while (names >> kind) {
    SCOPED_TRACE(peer() + " " + kind);
    ++kinds_read;
    const ByteList file = folder_.Read(kind + ".pcx");
    ASSERT_TRUE(kPeerKinds.count(kind)) << "unknown kind";
    const PeerKind& expected_kind = kPeerKinds.at(kind);
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file[3], expected_kind.bits) << "bits per pixel";
    EXPECT_EQ(file[65], expected_kind.planes) << "planes";
    EXPECT_EQ(file[2], expected_kind.encoding) << "encoding";
    if (kind.find("origin") != std::string::npos) {
      EXPECT_NE(file[4] | file[6], 0) << "no origin";
    }

    int width = 0, height = 0;
    const ByteList size_text = folder_.Read(kind + ".size");
    std::istringstream(std::string(size_text.begin(), size_text.end())) >> width >> height;
    const ByteList peer_rgb = folder_.Read(kind + ".rgb");

    PcxSource source(file);
    const PictureInfo& info = source.Info();
    ASSERT_EQ(info.width, width);
    ASSERT_EQ(info.height, height);
    ByteList rows(info.RowBytes() * static_cast<std::size_t>(height));
    source.ReadRows(rows, height);
    ByteList rgb;
    if (info.kind == PictureInfo::Kind::kTruecolour) {
      for (std::size_t i = 0; i < rows.size(); i += 4) rgb.insert(rgb.end(), rows.begin() + i, rows.begin() + i + 3);
    } else {
      ASSERT_TRUE(info.has_palette);
      rgb = ToRgb(rows, ByteList(info.palette.begin(), info.palette.end()));
      if (folder_.Exists(kind + ".idx")) {
        EXPECT_TRUE(rows == folder_.Read(kind + ".idx")) << "indices differ";
      }
    }
    EXPECT_TRUE(rgb == peer_rgb) << "colours differ";

    // Through the binary: indices to DC6 and back; 24-bit colour refused.
    if (info.kind == PictureInfo::Kind::kIndexed) {
      ASSERT_EQ(folder_.RoundTrip(kind, {}), "");
      ConversionState state;
      const ImageBuffer back = DecodePCX(state, folder_.Read(kind + ".pcx"));
      EXPECT_TRUE(ByteList(back.pixels.begin(), back.pixels.end()) == rows) << "indices changed on the way";
    } else {
      EXPECT_EQ(folder_.Run({kind + ".pcx"}).exit_status, 1);
      EXPECT_FALSE(folder_.Exists(kind + ".dc6"));
    }
  }
  EXPECT_GT(kinds_read, 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, InteropKinds, ::testing::Values("pillow", "imagemagick", "netpbm", "gimp"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tilecast
