#include <algorithm>
#include <array>
#include <gtest/gtest.h>

#include "dc6/dc6.h"
#include "fixtures/fixture_bytes.h"
#include "support/console_capture.h"

namespace tilecast {
namespace {

using fixtures::ByteList;

struct DecodeCase {
  const char* what;
  int width;
  int height;
  ByteList stream;  // the trailer EE EE EE follows it in the file
  ByteList expected;
  std::string notices;
  int length = -1;  // -1: the stream's length
};

// Each case decodes one block into a picture filled with 0xAA, the fill colour.
TEST(DecodeBlockDC6, FollowsTheRunCodes) {
  const DecodeCase cases[] = {
      {"short row keeps its fill", 4, 1, {0x02, 7, 8, 0x80}, {7, 8, 0xAA, 0xAA}, ""},
      {"long literal run", 6, 1, {0x06, 3, 1, 3, 2, 3, 9, 0x80}, {3, 1, 3, 2, 3, 9}, ""},
      {"rows run bottom up", 2, 2, {0x02, 3, 4, 0x80, 0x02, 1, 2, 0x80}, {1, 2, 3, 4}, ""},
      {"transparent run passes over", 4, 1, {0x82, 0x02, 5, 6, 0x80}, {0xAA, 0xAA, 5, 6}, ""},
      {"literal overrun reads the rest as codes",
       4,
       2,
       {0x06, 1, 2, 3, 4, 0x80, 0x02, 5, 6, 0x80},
       {5, 6, 0xAA, 0xAA, 1, 2, 3, 4},
       "span overrun @ 5\n"},
      {"transparent overrun", 4, 1, {0x85, 0x80}, {0xAA, 0xAA, 0xAA, 0xAA}, "span overrun @ 1\n"},
      {"run that ends at the edge is quiet", 4, 1, {0x84, 0x80}, {0xAA, 0xAA, 0xAA, 0xAA}, ""},
      {"zero bytes shift nothing",
       3,
       1,
       {0x00, 0x01, 9, 0x00, 0x80},
       {9, 0xAA, 0xAA},
       "found byte 00\nfound byte 00\n"},
      {"block-end test ends the block early",
       2,
       2,
       {0x01, 5, 0x80, 0xEE, 0xEE, 0xEE, 0x01, 6, 0x80},
       {0xAA, 0xAA, 5, 0xAA},
       ""},
      {"length 0 leaves the fill", 2, 1, {}, {0xAA, 0xAA}, ""},
      {"stream ends before the top row", 1, 3, {0x01, 4}, {0xAA, 0xAA, 4}, ""},
      {"rows beyond the top are not read", 1, 1, {0x01, 4, 0x80, 0x01, 5, 0x80}, {4}, ""},
  };
  for (const DecodeCase& c : cases) {
    ByteList file = c.stream;
    file.insert(file.end(), {0xEE, 0xEE, 0xEE});
    ConversionState state;
    const std::array<int, 4> termination = {0xEE, 0xEE, 0xEE, 0xEE};
    testing::ConsoleCapture console;
    state.console = console.file();
    ImageBuffer picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.pixels.assign(static_cast<std::size_t>(c.width * c.height), 0xAA);
    const int length = c.length >= 0 ? c.length : static_cast<int>(c.stream.size());
    const int given = DecodeBlockDC6(termination, state.console, file, length, c.width, c.height, picture, 0, 0);
    EXPECT_EQ(ByteList(picture.pixels.begin(), picture.pixels.end()), c.expected) << c.what;
    EXPECT_EQ(console.Text(), c.notices) << c.what;
    EXPECT_EQ(given, std::count(c.notices.begin(), c.notices.end(), '\n')) << c.what;
    // Onto no picture at all the same notices are given: how a second pass over a block gives them.
    testing::ConsoleCapture again;
    ImageBuffer nowhere;
    DecodeBlockDC6(termination, again.file(), file, length, c.width, c.height, nowhere, 0, 0);
    EXPECT_EQ(again.Text(), c.notices) << c.what;
    // Counted without a picture: the pixels the decode set (none of the cases sets the fill), the same notices.
    std::array<std::uint64_t, 256> set{};
    for (const std::uint8_t pixel : c.expected)
      if (pixel != 0xAA) ++set[pixel];
    testing::ConsoleCapture counting;
    std::array<std::uint64_t, 256> counted{};
    EXPECT_EQ(CountBlockDC6(termination, counting.file(), file, length, c.width, c.height, counted), given)
        << c.what;
    EXPECT_EQ(counted, set) << c.what;
    EXPECT_EQ(counting.Text(), c.notices) << c.what;
  }
}

TEST(DecodeBlockDC6, StopsAtTheEndOfTheFileAndOfThePicture) {
  ConversionState state;
  const std::array<int, 4> termination = {0xEE, 0xEE, 0xEE, 0xEE};
  // Literal data cut by the end of the file: what is there is copied, then the block ends.
  const ByteList cut = {0x05, 1, 2};
  ImageBuffer picture{5, 1, Bytes(5, 0)};
  DecodeBlockDC6(termination, state.console, cut, 3, 5, 1, picture, 0, 0);
  EXPECT_EQ(ByteList(picture.pixels.begin(), picture.pixels.end()), (ByteList{1, 2, 0, 0, 0}));

  // A 3 x 3 block placed at (1, -1) in a 2 x 2 picture: only its overlap is drawn.
  const ByteList rows = {0x03, 7, 8, 9, 0x80, 0x03, 4, 5, 6, 0x80, 0x03, 1, 2, 3, 0x80};
  ImageBuffer small{2, 2, Bytes(4, 0)};
  DecodeBlockDC6(termination, state.console, rows, static_cast<int>(rows.size()), 3, 3, small, 1, -1);
  EXPECT_EQ(ByteList(small.pixels.begin(), small.pixels.end()), (ByteList{0, 4, 0, 7}));
}

// A joined picture can have rows but no columns (blocks 0 wide in its last
// row of tiles): a block beside it lands nowhere, and no pointer is formed
// into the storage it does not have (the sanitizer build reports one).
TEST(DecodeBlockDC6, ABlockBesideAPictureWithoutColumnsWritesNothing) {
  ConversionState state;
  const std::array<int, 4> termination = {0xEE, 0xEE, 0xEE, 0xEE};
  const ByteList stream = {0x02, 7, 8, 0x80};
  ImageBuffer empty{0, 2, Bytes()};
  DecodeBlockDC6(termination, state.console, stream, static_cast<int>(stream.size()), 2, 1, empty, 4, 0);
  EXPECT_TRUE(empty.pixels.empty());
}

}  // namespace
}  // namespace tilecast
