#include "common/output_sink.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tilecast {
namespace {

Bytes Sequence(std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Patching earlier bytes must work whether they are still in the window or already handed on.
TEST(OutputSink, SeekBackPatchesInsideAndOutsideTheWindow) {
  for (std::size_t window : {64u, 1000u, 1u << 20}) {
    MemorySink sink(window);
    sink.Write(Sequence(300));
    sink.Seek(4);
    sink.PutU32LE(0xAABBCCDD);
    sink.Seek(300);
    sink.Put(0x42);
    EXPECT_EQ(sink.Tell(), 301u);

    Bytes expected = Sequence(300);
    expected[4] = 0xDD;
    expected[5] = 0xCC;
    expected[6] = 0xBB;
    expected[7] = 0xAA;
    expected.push_back(0x42);
    EXPECT_EQ(sink.Contents(), expected) << "window " << window;
  }
}

// A patch that straddles the end of the window, after a seek back into it:
// the window is handed on and the patch goes on from where it was asked for.
TEST(OutputSink, APatchAcrossTheEndOfTheWindowLandsWhereItWasAsked) {
  MemorySink sink(64);
  sink.Write(Sequence(64));
  sink.Seek(62);
  sink.PutU32LE(0xAABBCCDD);
  Bytes expected = Sequence(62);
  expected.insert(expected.end(), {0xDD, 0xCC, 0xBB, 0xAA});
  EXPECT_EQ(sink.Tell(), 66u);
  EXPECT_EQ(sink.Contents(), expected);
}

TEST(OutputSink, ReserveLargerThanTheWindowGrowsIt) {
  MemorySink sink(64);
  sink.Put(1);
  std::uint8_t* room = sink.Reserve(1000);
  for (int i = 0; i < 1000; ++i) room[i] = static_cast<std::uint8_t>(i);
  sink.Commit(1000);
  const Bytes& contents = sink.Contents();
  ASSERT_EQ(contents.size(), 1001u);
  EXPECT_EQ(contents[0], 1);
  EXPECT_EQ(contents[1000], static_cast<std::uint8_t>(999));
}

}  // namespace
}  // namespace tilecast
