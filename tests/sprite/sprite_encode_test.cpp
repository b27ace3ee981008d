// The rebuilt frame's stream against the block end: whatever the termination
// bytes, every row comes back, unless no coding of a row can begin otherwise
// than with the three bytes that end a block (then a notice says so).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>

#include "sprite/sprite.h"
#include "sprite/sprite_fixtures.h"
#include "support/console_capture.h"

namespace tilecast {
namespace {

using testing::kClear;

constexpr int kTransparent = 0;  // the manifest's transparent index in these sprites

// Every way a row of pixels can be coded, as the decoder reads them: each
// stretch of visible pixels as literal runs of any lengths, each stretch of
// transparent pixels as transparent runs of any lengths, the transparent end
// of the row written out in part or not at all. The first three bytes of each,
// or nothing when some coding is shorter than three bytes (then the bytes of
// the next row count too, and the row alone does not settle it). Three bytes
// are kept as one number, the first byte highest.
std::uint32_t ThreeBytes(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a << 16 | b << 8 | c; }

std::optional<std::set<std::uint32_t>> FirstBytesOfEveryCoding(const std::vector<int>& row) {
  std::set<std::uint32_t> starts;
  bool short_coding = false;
  const std::size_t last_visible = [&] {
    std::size_t end = 0;
    for (std::size_t i = 0; i < row.size(); ++i)
      if (row[i] != kClear) end = i + 1;
    return end;
  }();
  // Codes from pixel `at` on; `coded` so far.
  std::function<void(std::size_t, std::vector<std::uint8_t>)> code = [&](std::size_t at, std::vector<std::uint8_t> coded) {
    // Past the last visible pixel the rest may be left to the end-of-row code.
    if (at >= last_visible) {
      std::vector<std::uint8_t> ended = coded;
      ended.push_back(0x80);
      if (ended.size() < 3) short_coding = true;
      else starts.insert(ThreeBytes(ended[0], ended[1], ended[2]));
      if (at == row.size()) return;
    }
    const bool visible = row[at] != kClear;
    for (std::size_t n = 1; at + n <= row.size() && (row[at + n - 1] != kClear) == visible; ++n) {
      std::vector<std::uint8_t> next = coded;
      if (visible) {
        next.push_back(static_cast<std::uint8_t>(n));
        for (std::size_t i = 0; i < n; ++i) next.push_back(static_cast<std::uint8_t>(row[at + i]));
      } else {
        next.push_back(static_cast<std::uint8_t>(0x80 + n));
      }
      code(at + n, next);
    }
  };
  code(0, {});
  if (short_coding) return std::nullopt;
  return starts;
}

struct Rebuilt {
  testing::ReadSprite sprite;
  std::string notices;
};

// The one-frame sprite of `pixels` (top row first, kClear transparent) rebuilt with `termination`.
Rebuilt Rebuild(int width, int height, const std::vector<int>& pixels, const std::array<int, 4>& termination) {
  SpriteManifest manifest;
  manifest.transcol = kTransparent;
  manifest.header.flags = 1;
  manifest.header.termination = termination;
  SpriteFrame frame;
  frame.width = width;
  frame.height = height;
  frame.offset_x = 1;
  manifest.frames = {frame};
  ImageBuffer sheet{width, height, Bytes(pixels.size())};
  for (std::size_t p = 0; p < pixels.size(); ++p)
    sheet.pixels[p] = static_cast<std::uint8_t>(pixels[p] == kClear ? kTransparent : pixels[p]);

  testing::ConsoleCapture console;
  ConversionState state;
  state.console = console.file();
  MemorySink file;
  EncodeSpriteDC6(state, manifest, sheet, file);
  const Bytes& bytes = file.Contents();
  return {testing::ReadSpriteDc6(testing::ByteList(bytes.begin(), bytes.end())), console.Text()};
}

// Termination bytes and pixels drawn from a few values, so that rows often
// begin with the bytes that end a block: run counts, transparent run codes,
// the end-of-row code and the pixel values themselves.
TEST(BlockEnd, EveryRowComesBackUnlessNoCodingAvoidsTheEnd) {
  std::mt19937 random(20261225);
  const std::vector<int> values = {0x01, 0x02, 0x03, 0x05, 0x80, 0x81, 0x82, 0x83, 0xEE};
  const auto pick = [&](const std::vector<int>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  int clashes = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const std::array<int, 4> termination = {pick(values), pick(values), pick(values), pick(values)};
    const int width = std::uniform_int_distribution<int>(1, 5)(random);
    const int height = std::uniform_int_distribution<int>(1, 6)(random);
    std::vector<int> pixels;
    for (int p = 0; p < width * height; ++p) {
      const bool clear = std::uniform_int_distribution<int>(0, 2)(random) == 0;
      pixels.push_back(clear ? kClear : pick({0x01, 0x02, 0x05, 0x80, 0x81, 0xEE}));
    }
    const Rebuilt rebuilt = Rebuild(width, height, pixels, termination);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << width << " x " << height << ", termination "
                                      << termination[1] << " " << termination[2] << " " << termination[3]);
    ASSERT_EQ(rebuilt.sprite.notices, "") << "the rebuilt stream decodes cleanly";
    if (rebuilt.notices.empty()) {
      ASSERT_EQ(rebuilt.sprite.pixels[0], pixels) << "decoded back whole";
      continue;
    }
    // "rows above row R": row R - 1 could not be coded apart from the block end.
    ++clashes;
    const std::string marker = "rows above row ";
    const std::size_t at = rebuilt.notices.find(marker);
    ASSERT_NE(at, std::string::npos) << rebuilt.notices;
    const int row = std::stoi(rebuilt.notices.substr(at + marker.size())) - 1;
    ASSERT_GE(row, 0);
    const std::vector<int> row_pixels(pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
    const auto starts = FirstBytesOfEveryCoding(row_pixels);
    if (!starts) continue;  // the row's codings reach into the next row: the row alone does not settle it
    const std::uint32_t block_end = ThreeBytes(static_cast<std::uint32_t>(termination[1]),
                                               static_cast<std::uint32_t>(termination[2]),
                                               static_cast<std::uint32_t>(termination[3]));
    EXPECT_EQ(*starts, std::set<std::uint32_t>{block_end})
        << "a coding of row " << row << " begins otherwise: " << rebuilt.notices;
    // The rows below it came back; those from it up read back transparent.
    for (int p = 0; p < width * height; ++p)
      EXPECT_EQ(rebuilt.sprite.pixels[0][static_cast<std::size_t>(p)], p / width > row ? pixels[static_cast<std::size_t>(p)] : kClear)
          << "pixel " << p;
  }
  EXPECT_GT(clashes, 0) << "the values chosen make rows that no coding keeps apart from the block end";
}

// The case the earlier guard missed: a one-pixel literal run followed by a
// transparent run, whose count only a split of the second run changes.
TEST(BlockEnd, AOnePixelRunFollowedByATransparentRunIsCodedAnotherWay) {
  // Bottom row 9 9 9; the row above it 5 . . 7, coded 01 05 82 01 07 80.
  const std::vector<int> pixels = {5, kClear, kClear, 7, 9, 9, 9, 9};
  const Rebuilt rebuilt = Rebuild(4, 2, pixels, {0xEE, 0x01, 0x05, 0x82});
  EXPECT_EQ(rebuilt.notices, "");
  EXPECT_EQ(rebuilt.sprite.pixels[0], pixels);
}

}  // namespace
}  // namespace tilecast
