// Sprites for the tests: DC6 files of several directions built from frames of
// pixels, and DC6 files read back into every field and pixel, so that two files
// can be compared as the round trip promises.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/fixture_bytes.h"

namespace tilecast::testing {

using fixtures::AppendU32;
using fixtures::ByteList;

inline constexpr int kClear = -1;  // a pixel the stream leaves transparent

struct SpriteTestFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::uint32_t flip = 0;
  std::uint32_t reserved = 0;
  std::vector<int> pixels;  // width x height, top row first; kClear for transparent
};

struct SpriteTestFile {
  std::uint32_t flags = 1;
  std::uint32_t encoding = 0;
  std::array<std::uint8_t, 4> termination = {0xEE, 0xEE, 0xEE, 0xEE};
  std::int32_t directions = 1;
  std::int32_t frames = 1;              // per direction
  std::vector<SpriteTestFrame> blocks;  // directions x frames, direction by direction
};

// The run codes of a frame: literal and transparent runs of at most 127, the
// transparent end of each row left to the end-of-row code.
ByteList EncodeTestFrame(const SpriteTestFrame& frame);

// The DC6 file, blocks back to back, trailers equal to the last three termination bytes.
// Block i's stream is streams[i] where given, else its pixels coded by EncodeTestFrame.
ByteList BuildSpriteDc6(const SpriteTestFile& sprite, const std::vector<ByteList>& streams = {});

// A frame of the given size whose pixels come from `seed`: values spread over
// 0..255 except `avoid`, and about one pixel in `clear_one_in` transparent (0: none).
SpriteTestFrame RandomFrame(int width, int height, int offset_x, int offset_y, std::uint32_t seed, int avoid = -1,
                            int clear_one_in = 4);

// A sprite of `directions` x `frames` blocks.
SpriteTestFile SpriteOf(int directions, int frames, const std::vector<SpriteTestFrame>& blocks);

// Frames of assorted sizes and offsets (within -spread..spread), none using
// index 77, so that a free index exists.
std::vector<SpriteTestFrame> Animation(int count, std::uint32_t seed, int spread);

// Every frame drawn at its offsets around the one origin, each in a cell of
// the box that holds them all (the sheet's and the animations' cells): kClear
// pixels and the rest of the cell `fill`. Cells direction by direction.
struct SpriteCells {
  int width = 1;
  int height = 1;
  std::vector<ByteList> cells;
};
SpriteCells CellsAroundOrigin(const SpriteTestFile& sprite, std::uint8_t fill);

// A DC6 file as the round trip sees it: every field but next_block and length,
// and every pixel, kClear where the stream leaves it transparent.
struct ReadSprite {
  std::array<std::int64_t, 6> header{};  // version, flags, encoding, termination (as one word), directions, frames
  std::vector<std::array<std::int64_t, 6>> blocks;  // flip, width, height, offset_x, offset_y, reserved
  std::vector<std::vector<int>> pixels;
  std::string notices;  // what decoding printed; empty for a clean file

  bool operator==(const ReadSprite&) const = default;
};
ReadSprite ReadSpriteDc6(const ByteList& file);

// Readable differences between two sprites, "" when they are equal.
std::string SpriteDifference(const ReadSprite& expected, const ReadSprite& actual);

}  // namespace tilecast::testing
