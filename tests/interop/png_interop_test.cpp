// tilecast and the image tools its users edit PNG pictures with: each peer's
// indexed PNG converts to DC6 with the indices and colours the peer itself
// reads, and each peer opens tilecast's PNG files with the same size, colours
// and transparency. A peer that is not installed has its tests skipped, visibly.
#include <gtest/gtest.h>

#include <sstream>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "interop/interop_support.h"
#include "pcx/palette.h"
#include "pcx/pcx.h"
#include "png/png.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using fixtures::ByteList;
using testing::ColourfulPalette;
using testing::kPeers;
using testing::MixedIndices;
using testing::ScratchFolder;

// Exercises PNG exchange in both directions, once per peer, inside the scratch folder that
// PeerTest supplies. In one test the peer encodes raw indices and a palette, the tilecast binary
// converts the result, and the decoded outcome is compared with the peer's own reading. In the
// other, frames encoded in memory become a DC6 file, the binary exports them as PNG, and the
// peer's reading is compared with the source indices. The peer's pixels carry four bytes each, so
// one helper builds expected values with alpha and another strips it.
class PngInterop : public testing::PeerTest {
 protected:
  // The peer's reading of a PNG file; its pixels are red-green-blue-alpha.
  PeerView PeerReads(const std::string& name) { return PeerReadsWith("read_png", name); }
};

// Colour and alpha of each index: alpha 0 only for the transparent index.
ByteList ToRgba(const ByteList& indices, const ByteList& palette, int transparent) {
  ByteList rgba;
  for (std::uint8_t i : indices) {
    // The palette must hold three bytes for each index used: index 255 reads bytes 765 to 767.
    rgba.insert(rgba.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
    // A transparent value of -1 leaves each pixel opaque, since i lies in 0 to 255 and cannot
    // equal it.
    rgba.push_back(i == transparent ? 0 : 255);
  }
  return rgba;
}

// Drops each fourth byte, so 8 bytes of input give bytes 0-2 and 4-6. The input must be whole
// pixels: a tail of one or two bytes would be read past the end.
ByteList RgbOf(const ByteList& rgba) {
  ByteList rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return rgb;
}

TEST_P(PngInterop, ThePeersIndexedPngConvertsWithItsIndices) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {257, 3}, {300, 200}};
  int round = 0;
  for (const auto& [width, height] : sizes) {
    ++round;
    SCOPED_TRACE(peer() + " " + std::to_string(width) + " x " + std::to_string(height));
    folder_.Write("indices.bin", MixedIndices(width, height, static_cast<std::uint32_t>(round)));
    folder_.Write("palette.rgb", ColourfulPalette());
    ASSERT_EQ(folder_.RunProgram({"/usr/bin/python3", kPeers, "write_png", peer(), std::to_string(width),
                                  std::to_string(height), "indices.bin", "palette.rgb", "art.png"})
                  .exit_status,
              0);
    const ByteList peer_file = folder_.Read("art.png");
    // The peer must have written an indexed PNG.
    ASSERT_EQ(OpenPngSource(peer_file)->Info().kind, PictureInfo::Kind::kIndexed);
    // Colours are looked up in the palette stored in the peer's file, not the one handed to it, so
    // a peer that reorders entries can still match.
    const std::optional<Palette> peer_palette = ReadPngPalette(peer_file);
    ASSERT_TRUE(peer_palette);
    const PeerView expected = PeerReads("art.png");
    ASSERT_EQ(expected.width, width);
    ASSERT_EQ(expected.height, height);

    // The first run makes art.dc6, which the second turns into art.pcx, so the indices decoded
    // below have passed through DC6.
    ASSERT_EQ(folder_.Run({"art.png"}).exit_status, 0);
    ASSERT_EQ(folder_.Run({"art.dc6"}).exit_status, 0);
    ConversionState state;
    const ImageBuffer ours = DecodePCX(state, folder_.Read("art.pcx"));
    ASSERT_EQ(ours.width, width);
    ASSERT_EQ(ours.height, height);
    const ByteList indices(ours.pixels.begin(), ours.pixels.end());
    EXPECT_TRUE(testing::ToRgb(indices, ByteList(peer_palette->begin(), peer_palette->end())) == RgbOf(expected.pixels))
        << "colours differ";
    if (expected.indices) {
      EXPECT_TRUE(indices == *expected.indices) << "indices differ";
    }
  }
}

TEST_P(PngInterop, PeerOpensTilecastsPngWithItsColoursAndTransparency) {
  // The last frame is deflated in two blocks, on two threads where the machine has them.
  const std::pair<int, int> frame_sizes[] = {{3, 5}, {1, 1}, {257, 1}, {64, 64}, {700, 1800}};
  const testing::MixedFrameSet set = testing::MixedFrames(frame_sizes);
  folder_.Write("anim.dc6", fixtures::BuildDc6(set.frames));
  folder_.Write("units.pal", ColourfulPalette());  // read as blue-green-red: swapped below
  ByteList given = ColourfulPalette();
  for (std::size_t i = 0; i < given.size(); i += 3) std::swap(given[i], given[i + 2]);

  const std::pair<std::vector<std::string>, int> runs[] = {{{}, -1}, {{"-transcol", "17", "-pal", "units.pal"}, 17}};
  for (const auto& [options, transparent] : runs) {
    SCOPED_TRACE(peer() + (transparent < 0 ? " opaque" : " with a transparent colour"));
    std::vector<std::string> args = {"anim.dc6", "-png"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(folder_.Run(args).exit_status, 0);
    ConversionState defaults;
    defaults.palette = DefaultPalette();
    const ByteList palette = transparent < 0 ? ByteList(defaults.palette.begin(), defaults.palette.end()) : given;
    for (std::size_t i = 0; i < set.frames.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "anim-%03zu.png", i);
      const PeerView view = PeerReads(name);
      EXPECT_EQ(view.width, set.frames[i].width) << name;
      EXPECT_EQ(view.height, set.frames[i].height) << name;
      EXPECT_TRUE(view.pixels == ToRgba(set.pixels[i], palette, transparent)) << name << ": colours or alpha differ";
      if (view.indices) {
        EXPECT_TRUE(*view.indices == set.pixels[i]) << name << ": indices differ";
      }
    }
  }
}

// The peer's name also becomes the test's suffix, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, PngInterop, ::testing::Values("pillow", "imagemagick", "gimp"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace tilecast
