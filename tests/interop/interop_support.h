// What the interop tests share: the peers' driver script, the fixture that runs
// a test once per peer, and the pictures they exchange.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/fixture_bytes.h"
#include "support/run_binary.h"

namespace tilecast::testing {

using fixtures::ByteList;

inline const std::string kPeers = std::string(TILECAST_SOURCE_DIR) + "/tests/interop/peers.py";

// A test run once for each peer named by its parameter, in a fresh folder; a
// peer that is not installed has the test skipped, visibly.
class PeerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const RunResult check = folder_.RunProgram({"/usr/bin/python3", kPeers, "available", peer()});
    if (check.exit_status != 0) GTEST_SKIP() << peer() << " unavailable: " << check.output;
  }

  const std::string& peer() const { return GetParam(); }

  // The peer's own reading of a picture: its size, its pixels as the peers.py
  // command gives them and, where the peer exposes them, indices.
  struct PeerView {
    int width = 0;
    int height = 0;
    ByteList pixels;
    std::optional<ByteList> indices;
  };
  PeerView PeerReadsWith(const std::string& command, const std::string& name) {
    const RunResult run =
        folder_.RunProgram({"/usr/bin/python3", kPeers, command, peer(), name, "peer.pixels", "peer.idx"});
    EXPECT_EQ(run.exit_status, 0) << peer() << " could not read " << name;
    PeerView view;
    std::istringstream(run.output) >> view.width >> view.height;
    view.pixels = folder_.Read("peer.pixels");
    if (folder_.Exists("peer.idx")) {
      view.indices = folder_.Read("peer.idx");
      std::filesystem::remove(folder_ / "peer.idx");
    }
    return view;
  }

  ScratchFolder folder_;
};

// A palette of 256 distinct, non-grey colours, red-green-blue.
inline ByteList ColourfulPalette() {
  ByteList palette;
  for (int i = 0; i < 256; ++i) {
    palette.push_back(static_cast<std::uint8_t>(i));
    palette.push_back(static_cast<std::uint8_t>(i * 37));
    palette.push_back(static_cast<std::uint8_t>(i * 91 + 7));
  }
  return palette;
}

// Flat areas, noise, values of 192 and above and a gradient, in horizontal bands.
inline ByteList MixedIndices(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  ByteList indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t value;
      switch ((y * 4 / std::max(height, 1) + x / 50) % 4) {
        case 0:
          value = 17;
          break;
        case 1:
          value = static_cast<std::uint8_t>(random());
          break;
        case 2:
          value = static_cast<std::uint8_t>(192 + random() % 64);
          break;
        default:
          value = static_cast<std::uint8_t>(x + y);
          break;
      }
      indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = value;
    }
  }
  return indices;
}

// A DC6 frame set with a frame of MixedIndices (seeds 1, 2, ...) for each
// size, beside the pixels of each frame.
struct MixedFrameSet {
  std::vector<fixtures::Dc6Block> frames;
  std::vector<ByteList> pixels;
};
inline MixedFrameSet MixedFrames(std::span<const std::pair<int, int>> sizes) {
  MixedFrameSet set;
  std::uint32_t seed = 0;
  for (const auto& [width, height] : sizes) {
    const ByteList pixels = MixedIndices(width, height, ++seed);
    ConversionState encoder;
    MemorySink stream;
    EncodeBlockDC6(encoder, ByteView(pixels), stream, width, height, width);
    fixtures::Dc6Block block;
    block.width = width;
    block.height = height;
    block.offset_x = 2;  // an offset keeps the blocks a frame set
    block.stream.assign(stream.Contents().begin(), stream.Contents().end());
    set.frames.push_back(block);
    set.pixels.push_back(pixels);
  }
  return set;
}

inline ByteList ToRgb(const ByteList& indices, const ByteList& palette) {
  ByteList rgb;
  rgb.reserve(indices.size() * 3);
  for (std::uint8_t i : indices) rgb.insert(rgb.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
  return rgb;
}

}  // namespace tilecast::testing
