// Every real Aseprite file in ../shared/corpora/aseprite (skipped where the
// folder is missing): each frame composited by tilecast is the frame that an
// independent compositing of ase-parser's reading gives (tests/interop/
// ase_composite.js), or both refuse it for the same layer; none crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "aseprite/aseprite.h"
#include "common/fatal_error.h"
#include "support/ase_peer.h"

namespace tilecast {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const fs::path kCorpus = fs::path(TILECAST_SOURCE_DIR) / ".." / "shared" / "corpora" / "aseprite";

// Each frame as the peer's script prints it: four bytes a pixel, or the refusal.
struct Composited {
  std::vector<std::string> frames;  // hex
  std::string refused;              // the layer's name, or ""
};

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// tilecast's frames in the peer's form: RGBA, alpha 0 as 0 0 0 0; indexed as index 0 0 255.
// Frame by frame, so that the frames before a refusal are kept.
void CompositeOurs(const Bytes& file, Composited& ours) {
  const aseprite::Sprite sprite = aseprite::ReadSprite(file, "corpus");
  aseprite::Canvas canvas;
  for (std::size_t f = 0; f < sprite.frames.size(); ++f) {
    aseprite::Composite(sprite, file, static_cast<int>(f), "corpus", {}, canvas);
    Bytes rgba(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 4, 0);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
      if (canvas.mode == aseprite::ColourMode::kIndexed) {
        if (canvas.covered[i] != 0) rgba[4 * i] = canvas.pixels[i], rgba[4 * i + 3] = 255;
      } else if (canvas.pixels[4 * i + 3] != 0) {
        std::copy(canvas.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i),
                  canvas.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i + 4), rgba.begin() + static_cast<std::ptrdiff_t>(4 * i));
      }
    }
    ours.frames.push_back(Hex(rgba.data(), rgba.size()));
  }
}

// The peer's pixels with the colour of fully transparent pixels cleared, as ours are.
std::string Cleared(std::string hex) {
  for (std::size_t at = 0; at + 8 <= hex.size(); at += 8)
    if (hex.compare(at + 6, 2, "00") == 0) hex.replace(at, 8, "00000000");
  return hex;
}

TEST(AsepriteCorpus, EveryFrameIsTheVisibleCompositeOrBothRefuseTheSameLayer) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  ScratchFolder folder;
  const std::optional<std::string> modules = testing::AsePeerModules(folder);
  if (!modules) GTEST_SKIP() << "node or ase-parser unavailable";
  int compared = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".aseprite" && extension != ".ase")) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!aseprite::LooksLikeAseprite(file)) continue;  // a placeholder of a large-file store, not a sprite
    Composited ours;
    try {
      CompositeOurs(file, ours);
    } catch (const FatalErrorReport& e) {
      ours.refused = e.what();
    }
    const testing::RunResult peer = folder.RunProgram({"node", testing::kAseCompositeScript, entry.path().string(), *modules});
    if (peer.exit_status != 0) continue;  // a file the peer cannot read (layer UUIDs and the like)
    const nlohmann::json theirs = nlohmann::json::parse(peer.output);
    ++compared;
    for (std::size_t f = 0; f < theirs["frames"].size(); ++f) {
      const nlohmann::json& frame = theirs["frames"][f];
      // Frames are composited in order: a refusal comes at the first frame that draws the layer.
      if (frame.contains("refused") || f == ours.frames.size()) {
        ASSERT_TRUE(frame.contains("refused")) << "frame " << f << ": " << ours.refused;
        const std::string layer = frame["refused"].get<std::string>();
        EXPECT_NE(ours.refused.find("\"" + layer + "\""), std::string::npos) << ours.refused;
        break;
      }
      EXPECT_TRUE(ours.frames[f] == Cleared(frame["pixels"].get<std::string>())) << "frame " << f;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace tilecast
