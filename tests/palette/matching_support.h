// Pictures made in memory for the colour-matching tests, and the state a run
// with -pal would have.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/picture_source.h"
#include "common/state.h"
#include "fixtures/fixture_bytes.h"
#include "palette/colour_index.h"

namespace tilecast {

using fixtures::ByteList;

inline void SetColour(Palette& palette, int index, std::uint32_t colour) {
  palette[3 * static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(colour);
  palette[3 * static_cast<std::size_t>(index) + 1] = static_cast<std::uint8_t>(colour >> 8);
  palette[3 * static_cast<std::size_t>(index) + 2] = static_cast<std::uint8_t>(colour >> 16);
}

inline std::uint32_t ColourAt(const Palette& palette, int index) {
  return PackColour(palette.data() + 3 * static_cast<std::size_t>(index));
}

// A picture made in memory, handed out as a reader would.
class MemorySource final : public PictureSource {
 public:
  MemorySource(PictureInfo info, ByteList pixels) : info_(info), pixels_(std::move(pixels)) {}
  const PictureInfo& Info() const override { return info_; }
  void ReadRows(std::span<std::uint8_t> out, int rows) override {
    EXPECT_EQ(out.size(), static_cast<std::size_t>(rows) * info_.RowBytes());
    std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(at_), out.size(), out.begin());
    at_ += out.size();
  }

 private:
  PictureInfo info_;
  ByteList pixels_;
  std::size_t at_ = 0;
};

inline ConversionState ActiveState(const Palette& active, int transcol = -1) {
  ConversionState state;
  state.palette = active;
  state.palette_file = "units.pal";
  state.transparency = transcol >= 0;
  state.transcol = transcol < 0 ? 0 : transcol;
  return state;
}

inline std::unique_ptr<PictureSource> Truecolour(int width, int height, const ByteList& rgba) {
  PictureInfo info;
  info.width = width;
  info.height = height;
  info.kind = PictureInfo::Kind::kTruecolour;
  return std::make_unique<MemorySource>(info, rgba);
}

inline void AppendPixel(ByteList& rgba, std::uint32_t colour, std::uint8_t alpha = 255) {
  rgba.insert(rgba.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour >> 16), alpha});
}

// The nearest index by the plain definition, written out here apart from the
// library's search: the smallest squared OKLab distance, ties to the lowest
// index, `excluded` (or -1) never.
inline int BruteForceNearest(const Palette& palette, std::uint32_t colour, int excluded) {
  int best = -1;
  std::int64_t best_distance = 0;
  for (int index = 0; index < 256; ++index) {
    if (index == excluded) continue;
    const std::int64_t distance = SquaredDistance(OklabOf(colour), OklabOf(ColourAt(palette, index)));
    if (best < 0 || distance < best_distance) best = index, best_distance = distance;
  }
  return best;
}

}  // namespace tilecast
