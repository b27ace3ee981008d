// The Aseprite files tilecast writes, read by an independent reader (the npm
// package ase-parser, through tests/interop/ase_peer.js): the same frames,
// pixels, tags, palette and pivot as the DC6 file they were made from.
// Skipped where Node or the package is missing; the package is installed
// under the build folder on first use where npm can reach its registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "pcx/palette.h"
#include "sprite/sprite_fixtures.h"
#include "support/ase_peer.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::ByteList;
using testing::RunResult;
using testing::ScratchFolder;

nlohmann::json PeerReads(const ScratchFolder& folder, const std::string& modules, const std::string& name) {
  const RunResult run = folder.RunProgram({"node", testing::kAsePeerScript, name, modules});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  return nlohmann::json::parse(run.output);
}

std::string Hex(const std::vector<int>& pixels, int transparent) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (const int p : pixels) {
    const int v = p == testing::kClear ? transparent : p;
    hex += kDigits[v >> 4];
    hex += kDigits[v & 15];
  }
  return hex;
}

TEST(AsepriteInterop, TheIndependentReaderSeesTheDc6FilesFramesTagsPaletteAndPivot) {
  ScratchFolder folder;
  const std::optional<std::string> modules = testing::AsePeerModules(folder);
  if (!modules) GTEST_SKIP() << "node or ase-parser unavailable";
  testing::SpriteTestFile sprite;
  sprite.directions = 2;
  sprite.frames = 3;
  for (int i = 0; i < 6; ++i)
    sprite.blocks.push_back(testing::RandomFrame(4 + i, 3 + i % 4, i * 3 - 7, i % 3 - 1, 40u + static_cast<unsigned>(i), 77));
  sprite.blocks[4] = testing::RandomFrame(0, 0, 0, 0, 1);  // an empty frame: no cel
  const ByteList dc6 = testing::BuildSpriteDc6(sprite);
  folder.Write("walk.dc6", dc6);
  const RunResult run = folder.Run({"walk.dc6", "-aseprite", "-transcol", "77", "-delay", "120"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const nlohmann::json peer = PeerReads(folder, *modules, "walk.aseprite");

  EXPECT_EQ(peer["depth"], 8);
  EXPECT_EQ(peer["transparent"], 77);
  ASSERT_EQ(peer["frames"].size(), 6u);
  ASSERT_EQ(peer["tags"].size(), 2u);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(peer["tags"][d]["name"], std::string(1, 'd') + std::to_string(d));
    EXPECT_EQ(peer["tags"][d]["from"], 3 * d);
    EXPECT_EQ(peer["tags"][d]["to"], 3 * d + 2);
  }
  const Palette& palette = DefaultPalette();
  ASSERT_GE(peer["palette"].size(), 256u);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(peer["palette"][i][c], palette[static_cast<std::size_t>(3 * i + c)]) << i;
  ASSERT_EQ(peer["slices"].size(), 1u);
  const nlohmann::json& key = peer["slices"][0]["keys"][0];
  for (std::size_t i = 0; i < sprite.blocks.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    const testing::SpriteTestFrame& f = sprite.blocks[i];
    const nlohmann::json& frame = peer["frames"][i];
    EXPECT_EQ(frame["duration"], 120);
    if (f.width == 0) {
      EXPECT_TRUE(frame["cels"].empty());
      continue;
    }
    ASSERT_EQ(frame["cels"].size(), 1u);
    const nlohmann::json& cel = frame["cels"][0];
    EXPECT_EQ(cel["w"], f.width);
    EXPECT_EQ(cel["h"], f.height);
    EXPECT_EQ(cel["pixels"], Hex(f.pixels, 77));
    // The pivot is the origin the offsets count from: the left column and the bottom row.
    EXPECT_EQ(cel["x"].get<int>() - f.offset_x, key["x"].get<int>() + key["pivot"][0].get<int>());
    EXPECT_EQ(cel["y"].get<int>() + f.height - 1 - f.offset_y, key["y"].get<int>() + key["pivot"][1].get<int>());
  }
}

}  // namespace
}  // namespace tilecast
