/*
 * Checks how indices of 1, 2, 4 and 8 bits are cut out of packed bytes, the length of the output
 * deciding how many are read. One test compares rows with lists worked out by hand, the other
 * tries requests that must throw.
 */
#include "common/bit_unpack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tilecast {
namespace {

TEST(UnpackIndices, TakesEachDepthFromTheHighBitsDown) {
  const std::vector<std::uint8_t> packed = {0xB4, 0x1E};  // 1011 0100, 0001 1110
  const struct {
    unsigned bits;
    std::size_t count;
    // At 2 bits, 0xB4 gives 10 11 01 00, so 2 3 1 0, and 0x1E gives 00 01 11, so 0 1 3; its last
    // pair stays unread.
    std::vector<std::uint8_t> indices;
  } cases[] = {
      {1, 11, {1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0}},
      {2, 7, {2, 3, 1, 0, 0, 1, 3}},
      {4, 3, {0xB, 0x4, 0x1}},
      {8, 2, {0xB4, 0x1E}},
  };
  for (const auto& c : cases) {
    // No expected index is 0xFF, so an entry that was never written shows up in the comparison.
    std::vector<std::uint8_t> out(c.count, 0xFF);
    UnpackIndices(packed, c.bits, out);
    EXPECT_EQ(out, c.indices) << c.bits << " bits";
  }
}

TEST(UnpackIndices, RefusesRowsLongerThanTheirBytes) {
  const std::vector<std::uint8_t> packed = {0xFF};
  // Nine 1-bit indices need a second byte, while eight use up exactly the one there is.
  std::vector<std::uint8_t> nine(9);
  EXPECT_THROW(UnpackIndices(packed, 1, nine), std::invalid_argument);
  std::vector<std::uint8_t> eight(8);
  EXPECT_NO_THROW(UnpackIndices(packed, 1, eight));
  EXPECT_THROW(UnpackIndices(packed, 3, eight), std::invalid_argument);
}

}  // namespace
}  // namespace tilecast
