/*
 * Checks the run codes that EncodeBlockDC6 writes for a rectangle of pixels. A table of small
 * pictures goes through Encode, which runs the encoder into a memory sink and hands back the bytes
 * to compare with a stream written out by hand. Rows come bottom first and each ends in 0x80;
 * lower codes are literal counts and higher ones are 0x80 plus a count of transparent pixels. A
 * last test encodes a rectangle inside a wider picture, where stride and width differ.
 */
#include <gtest/gtest.h>

#include "dc6/dc6.h"
#include "fixtures/fixture_bytes.h"

namespace tilecast {
namespace {

using fixtures::ByteList;

ByteList Repeat(std::size_t count, std::uint8_t value) { return ByteList(count, value); }

ByteList Join(std::initializer_list<ByteList> parts) {
  ByteList all;
  for (const ByteList& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Passes the width as the stride too, so the pixels must be packed rows without padding;
// rectangles inside a wider picture are tested separately.
ByteList Encode(const ByteList& pixels, int width, int height, bool transparency, int transcol) {
  ConversionState state;
  state.transparency = transparency;
  state.transcol = transcol;
  MemorySink sink;
  // The pixels in an allocation of exactly their size: a read past them is a sanitizer report.
  const Bytes exact(pixels.begin(), pixels.end());
  EncodeBlockDC6(state, exact, sink, width, height, width);
  const Bytes& out = sink.Contents();
  return ByteList(out.begin(), out.end());
}

struct EncodeCase {
  const char* what;
  ByteList pixels;
  int width;
  int height;
  bool transparency;
  int transcol;
  ByteList expected;
};

TEST(EncodeBlockDC6, WritesTheRunCodes) {
  const ByteList ramp300 = [] {
    ByteList p(300);
    // The cast wraps at 256, so pixel 256 is 0 again and pixel 299 is 43.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
    return p;
  }();
  const ByteList visible150 = Repeat(150, 3);
  // Runs longer than 127 are split: 300 transparent pixels are 127 + 127 + 46, written 0xFF 0xFF
  // 0xAE, and 300 opaque ones are 0x7F, 0x7F and 0x2E, each followed by its pixels. A transparent
  // run at the end of a row is dropped, so a fully transparent row is 0x80 alone.
  const EncodeCase cases[] = {
      {"one opaque row", {10, 20, 30, 40, 50}, 5, 1, false, 0, {0x05, 10, 20, 30, 40, 50, 0x80}},
      {"bottom row first", {1, 2, 3, 4}, 2, 2, false, 0, {0x02, 3, 4, 0x80, 0x02, 1, 2, 0x80}},
      {"trailing transparent pixels are left out",
       {0, 0, 7, 7, 0, 9, 0, 0},
       8,
       1,
       true,
       0,
       {0x82, 0x02, 7, 7, 0x81, 0x01, 9, 0x80}},
      {"all transparent", {4, 4, 4, 4}, 4, 1, true, 4, {0x80}},
      {"200 transparent then one", Join({Repeat(200, 0), {5}}), 201, 1, true, 0, {0xFF, 0xC9, 0x01, 5, 0x80}},
      {"300 transparent then one", Join({Repeat(300, 0), {7}}), 301, 1, true, 0, {0xFF, 0xFF, 0xAE, 0x01, 7, 0x80}},
      {"alternating", {5, 1, 5, 1}, 4, 1, true, 5, {0x81, 0x01, 1, 0x81, 0x01, 1, 0x80}},
      {"transcol 255, the last index", {255, 4, 255, 255, 9}, 5, 1, true, 255, {0x81, 0x01, 4, 0x82, 0x01, 9, 0x80}},
      {"transcol outside 0..255 matches nothing", {0, 1}, 2, 1, true, 300, {0x02, 0, 1, 0x80}},
      {"negative transcol matches nothing", {255, 1}, 2, 1, true, -1, {0x02, 255, 1, 0x80}},
      {"transparent colour kept without transparency", {0, 0}, 2, 1, false, 0, {0x02, 0, 0, 0x80}},
      {"300 opaque pixels in runs of 127", ramp300, 300, 1, false, 0,
       Join({{0x7F},
             ByteList(ramp300.begin(), ramp300.begin() + 127),
             {0x7F},
             ByteList(ramp300.begin() + 127, ramp300.begin() + 254),
             {0x2E},
             ByteList(ramp300.begin() + 254, ramp300.end()),
             {0x80}})},
      {"150 visible then 50 transparent", Join({visible150, Repeat(50, 0)}), 200, 1, true, 0,
       Join({{0x7F}, Repeat(127, 3), {0x17}, Repeat(23, 3), {0x80}})},
      {"a literal of 127 that ends the row", Join({{0}, Repeat(127, 6)}), 128, 1, true, 0,
       Join({{0x81, 0x7F}, Repeat(127, 6), {0x80}})},
      {"no transparent pixel: same as opaque", {1, 2, 3}, 3, 1, true, 9, {0x03, 1, 2, 3, 0x80}},
      {"pixel bytes 0x80 and 0xEE pass as they are", {0x80, 0xEE}, 2, 1, false, 0, {0x02, 0x80, 0xEE, 0x80}},
      {"height 0 writes nothing", {}, 3, 0, false, 0, {}},
      {"width 0 writes one end-of-row per row", {}, 0, 3, false, 0, {0x80, 0x80, 0x80}},
  };
  for (const EncodeCase& c : cases)
    EXPECT_EQ(Encode(c.pixels, c.width, c.height, c.transparency, c.transcol), c.expected) << c.what;
}

TEST(EncodeBlockDC6, ReadsOnlyItsRectangle) {
  // The 2 x 2 rectangle at (1, 1) of a 4 x 3 picture, stride 4.
  const ByteList picture = {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0};
  ConversionState state;
  MemorySink sink;
  // The view starts at row 1, column 1, which is index 1 * 4 + 1 = 5. The zeros around the
  // rectangle would show up in the stream if a wrong stride or width were used.
  EncodeBlockDC6(state, ByteView(picture.data() + 5, picture.size() - 5), sink, 2, 2, 4);
  const Bytes& out = sink.Contents();
  EXPECT_EQ(ByteList(out.begin(), out.end()), (ByteList{0x02, 3, 4, 0x80, 0x02, 1, 2, 0x80}));
}

}  // namespace
}  // namespace tilecast
