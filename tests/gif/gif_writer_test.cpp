// The GIF writer, read back with giflib's own decoder: every frame's indices,
// the colour table, the transparent colour, the delay, the loop and the
// clearing between frames.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures/pictures.h"
#include "gif/gif.h"
#include "support/gif_reading.h"

namespace tilecast {
namespace {

using FileBytes = std::vector<std::uint8_t>;
using testing::DecodeGif;
using testing::ReadGif;

ImageBuffer Frame(int width, int height, std::uint32_t seed) { return fixtures::PatternPicture(width, height, seed); }

// The bytes are copied out because the sink is local and ends with this function.
FileBytes Encode(const GifAnimation& animation, const std::vector<ImageBuffer>& frames) {
  MemorySink sink;
  EncodeGif(animation, frames, sink);
  return FileBytes(sink.Contents().begin(), sink.Contents().end());
}

TEST(EncodeGif, EveryFrameComesBackWithItsIndicesColoursAndTiming) {
  // Odd sizes, a single pixel and a long thin picture, one frame and several.
  const struct {
    int width, height, frames, transparent;
    // 655350 ms is 65535 hundredths of a second, the largest delay the format's two-byte field can
    // hold.
    std::int64_t delay_ms;
  } cases[] = {{1, 1, 1, 0, 100}, {7, 3, 4, 255, 40}, {300, 2, 2, -1, 0}, {2, 130, 3, 17, 655350}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " frames " << c.frames);
    GifAnimation animation;
    animation.width = c.width;
    animation.height = c.height;
    animation.colours = fixtures::DistinctColours();
    animation.transparent_index = c.transparent;
    animation.delay_ms = c.delay_ms;
    std::vector<ImageBuffer> frames;
    // The frame number is the seed, which tells the frames apart when they are compared in order.
    for (int i = 0; i < c.frames; ++i) frames.push_back(Frame(c.width, c.height, static_cast<std::uint32_t>(i)));

    const FileBytes file = Encode(animation, frames);
    // Stops here if the file is shorter than the six bytes the next line reads.
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    const ReadGif read = DecodeGif(file);
    ASSERT_TRUE(read.read) << read.fault;
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_EQ(read.colours, std::vector<std::uint8_t>(animation.colours.begin(), animation.colours.end()));
    EXPECT_TRUE(read.loops);
    // The loop below indexes the decoded frames by the number of those put in, so a missing frame
    // has to end the test first.
    ASSERT_EQ(read.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(read.frames[i], std::vector<std::uint8_t>(frames[i].pixels.begin(), frames[i].pixels.end()))
          << "frame " << i;
      // -1 means no transparent colour, while 0 is an ordinary index: the 1 x 1 case checks that
      // the two are not confused.
      EXPECT_EQ(read.controls[i].TransparentColor, c.transparent == -1 ? NO_TRANSPARENT_COLOR : c.transparent);
      // The delays in the table are multiples of ten, so this division is exact, as in 40 / 10 =
      // 4; rounding has its own test.
      EXPECT_EQ(read.controls[i].DelayTime, c.delay_ms / 10);
      EXPECT_EQ(read.controls[i].DisposalMode, DISPOSE_BACKGROUND) << "a frame shows nothing of the one before";
    }
  }
}

TEST(EncodeGif, DelayIsRoundedToHundredths) {
  // Halves go up, as in (ms + 5) / 10: 104 gives 10 and 105 gives 11, while 4 gives 0 and so no
  // delay at all.
  const std::pair<std::int64_t, int> cases[] = {{0, 0}, {4, 0}, {5, 1}, {100, 10}, {104, 10}, {105, 11},
                                                {655350, 65535}};
  for (const auto& [ms, hundredths] : cases) EXPECT_EQ(GifDelayHundredths(ms), hundredths) << ms;
}

TEST(EncodeGif, RefusesWhatAGifCannotHold) {
  const std::vector<ImageBuffer> frames = {Frame(2, 2, 1)};
  const struct {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*change)(GifAnimation&);
    std::vector<ImageBuffer> frames;
  } cases[] = {
      {"too wide", [](GifAnimation& a) { a.width = kMaxGifSide + 1; }, frames},
      {"no rows", [](GifAnimation& a) { a.height = 0; }, frames},
      {"too slow", [](GifAnimation& a) { a.delay_ms = kMaxGifDelayMs + 1; }, frames},
      {"index 256", [](GifAnimation& a) { a.transparent_index = 256; }, frames},
      {"no frame", [](GifAnimation&) {}, {}},
      {"a frame of another size", [](GifAnimation&) {}, {Frame(2, 2, 1), Frame(2, 3, 2)}},
  };
  // Each case starts again from a 2 x 2 animation and a new sink, so neither a change nor a
  // written byte carries over to the next.
  for (const auto& c : cases) {
    GifAnimation animation;
    animation.width = 2;
    animation.height = 2;
    c.change(animation);
    MemorySink sink;
    EXPECT_THROW(EncodeGif(animation, c.frames, sink), std::invalid_argument) << c.what;
    EXPECT_EQ(sink.Size(), 0u) << c.what << ": nothing is written before the refusal";
  }
}

// Frames read where they lie in a larger picture, as the cells of a sheet:
// each row from its place, rows the picture's width apart; a view too short
// for the last row is refused.
TEST(EncodeGif, FramesAreReadWhereTheyLieInALargerPicture) {
  // 9 x 5 is 45 pixels, numbered 0 to 44 row by row; the offsets below count in them.
  const ImageBuffer sheet = Frame(9, 5, 4);
  GifAnimation animation;
  animation.width = 4;
  animation.height = 2;
  // Only a view: the sheet has to stay alive and unchanged until the last encoding below is done.
  const ByteView pixels(sheet.pixels);
  // A view starts at its frame's top left pixel and carries the distance between rows. The second
  // one starts at 9 * 3 + 5 = 32, column 5 of row 3; its last row covers 41 to 44 and ends exactly
  // with the sheet, the tightest fit allowed.
  const std::vector<GifFrameView> views = {{pixels.subspan(1), 9}, {pixels.subspan(9 * 3 + 5), 9}};
  MemorySink sink;
  EncodeGif(animation, views, sink);
  const ReadGif read = DecodeGif(FileBytes(sink.Contents().begin(), sink.Contents().end()));
  ASSERT_TRUE(read.read) << read.fault;
  ASSERT_EQ(read.frames.size(), 2u);
  // Cuts the expected cell out of the sheet by row and column, independently of the offsets in the
  // views.
  const auto cut = [&](int left, int top) {
    FileBytes cell;
    for (int y = top; y < top + 2; ++y) cell.insert(cell.end(), sheet.Row(y) + left, sheet.Row(y) + left + 4);
    return cell;
  };
  EXPECT_EQ(read.frames[0], cut(1, 0));
  EXPECT_EQ(read.frames[1], cut(5, 3));

  // A 4 x 2 frame with rows 9 apart needs 9 + 4 = 13 pixels. The first view has 45 - 42 = 3 left
  // and the second 45 - 33 = 12, one too few. In the third, rows 3 apart are narrower than the
  // frame's 4.
  const std::vector<GifFrameView> short_views[] = {
      {{pixels.subspan(9 * 4 + 6), 9}},  // the last row starts past the end
      {{pixels.subspan(9 * 3 + 6), 9}},  // the last row is cut
      {{pixels, 3}}};                    // rows overlap
  for (const std::vector<GifFrameView>& refused : short_views) {
    MemorySink empty;
    EXPECT_THROW(EncodeGif(animation, refused, empty), std::invalid_argument);
    EXPECT_EQ(empty.Size(), 0u);
  }
}

// A stream whose writes fail, as a full disk does.
class FailingSink final : public OutputSink {
 public:
  FailingSink() : OutputSink(16) {}

 protected:
  // Fails on every call, so no byte that gets this far is accepted.
  void WriteAt(std::uint64_t, ByteView) override { throw std::runtime_error("disk full"); }
};

TEST(EncodeGif, TheStreamsFailureComesThroughGiflib) {
  GifAnimation animation;
  animation.width = 64;
  animation.height = 64;
  FailingSink sink;
  // Written as try and catch because the message is checked too: the caller must get the sink's
  // own exception, not just a general encoding error.
  try {
    EncodeGif(animation, std::vector<ImageBuffer>{Frame(64, 64, 3)}, sink);
    FAIL() << "the failed write went unnoticed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk full");
  }
}

}  // namespace
}  // namespace tilecast
