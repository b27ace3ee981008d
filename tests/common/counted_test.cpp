/*
 * Checks that a count of 1 takes the singular and other counts the plural, formed with an "s"
 * unless the caller passes its own.
 */
#include "common/counted.h"

#include <gtest/gtest.h>

namespace tilecast {
namespace {

TEST(Counted, TheNounAgreesWithItsCount) {
  EXPECT_EQ(Counted(0, "frame"), "0 frames");
  EXPECT_EQ(Counted(1, "frame"), "1 frame");
  EXPECT_EQ(Counted(2, "frame"), "2 frames");
  EXPECT_EQ(Counted(1, "pixel is", "pixels are"), "1 pixel is");
  EXPECT_EQ(Counted(3, "pixel is", "pixels are"), "3 pixels are");
  // The largest 64-bit unsigned value must print unchanged.
  EXPECT_EQ(Counted(18446744073709551615u, "byte"), "18446744073709551615 bytes");
}

}  // namespace
}  // namespace tilecast
