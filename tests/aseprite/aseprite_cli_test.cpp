// Aseprite files through the real binary: a DC6 sprite to NAME.aseprite and
// back gives every field and pixel (files tilecast wrote byte for byte); tags
// as directions, -tag, -split-tags, reverse and ping-pong; the origin from the
// slice's pivot, -anchor or the canvas's bottom centre.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "aseprite/aseprite.h"
#include "fixtures/aseprite_file_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "palette/colour_index.h"
#include "sprite/sprite_fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::ByteList;
using testing::ReadSprite;
using testing::ScratchFolder;
using testing::SpriteTestFile;
using testing::SpriteTestFrame;

// Callers pass directions * frames blocks, as 3 directions of 4 frames with 12, except the case of
// 0 directions, which passes the 3 blocks of a single direction.
SpriteTestFile Sprite(int directions, int frames, const std::vector<SpriteTestFrame>& blocks) {
  return testing::SpriteOf(directions, frames, blocks);
}

std::vector<SpriteTestFrame> Frames(int count, std::uint32_t seed, int spread) {
  return testing::Animation(count, seed, spread);
}

// Each make is a plain function pointer, so the lambdas must capture nothing; a sprite is built
// when the test's loop reaches its case.
const struct {
  const char* name;
  SpriteTestFile (*make)();
} kSprites[] = {
    {"several directions with offsets", [] { return Sprite(3, 4, Frames(12, 1, 20)); }},
    {"wild offsets: frames without a shared origin",
     [] {
       std::vector<SpriteTestFrame> frames = Frames(4, 3, 5);
       // Frames 0 and 1 lie 4000000000 apart in x, more than a 32-bit int holds, and frames 2 and
       // 3 span the whole int range in y. No canvas could place them around one origin, so the
       // offsets have to survive some other way than by position.
       frames[0].offset_x = -2000000000;
       frames[1].offset_x = 2000000000;
       // Written as a subtraction because 2147483648 does not fit an int, so its negation would
       // not be an int literal.
       frames[2].offset_y = -2147483647 - 1;
       frames[3].offset_y = 2147483647;
       return Sprite(2, 2, frames);
     }},
    {"flipped frames and unusual header fields",
     [] {
       SpriteTestFile sprite = Sprite(2, 2, Frames(4, 4, 8));
       // Values a picture has no place for. The flip goes on the first block and the reserved
       // field on the last, so a value kept for the wrong frame shows up as a difference.
       sprite.flags = 0xFFFFFFFF;
       sprite.encoding = 7;
       sprite.termination = {0xCD, 0xCD, 0xCD, 0xCD};
       sprite.blocks[0].flip = 1;
       sprite.blocks[3].reserved = 0xFFFFFFFF;
       return sprite;
     }},
    {"empty frames",
     [] {
       std::vector<SpriteTestFrame> frames = Frames(5, 5, 4);
       // The three ways to be empty: no width, no height and neither. Frames 0 and 3 keep their
       // pixels, so empty frames stand between drawn ones and at the end of the direction.
       frames[1] = testing::RandomFrame(0, 6, 3, 3, 1);
       frames[2] = testing::RandomFrame(9, 0, -3, 2, 1);
       frames[4] = testing::RandomFrame(0, 0, 0, 0, 1);
       return Sprite(1, 5, frames);
     }},
    {"directions 0 is read as one direction", [] { return Sprite(0, 3, Frames(3, 6, 3)); }},
    {"fully transparent rows and frames",
     [] {
       std::vector<SpriteTestFrame> frames = Frames(2, 7, 3);
       // The pixel count stays as it was, so this frame has a real size with nothing visible in
       // it, unlike the frames of zero width or height above.
       frames[1].pixels.assign(frames[1].pixels.size(), testing::kClear);
       // Clears the first width pixels, one whole row at the edge of the frame. A tool that trims
       // to the visible pixels would lose this row and change the height.
       for (int c = 0; c < frames[0].width; ++c) frames[0].pixels[static_cast<std::size_t>(c)] = testing::kClear;
       return Sprite(1, 2, frames);
     }},
};

// One run writes both the Aseprite file and the sheet, then each is turned back into walk.dc6 on
// its own. Both ways back use the same name, so walk.dc6 has to be moved or removed between the
// steps, or a leftover file could pass for a result.
TEST(AsepriteRoundTrip, EveryFieldAndPixelComesBackAndTheSheetsRebuildIsMatchedByteForByte) {
  for (const auto& c : kSprites) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const ByteList original = testing::BuildSpriteDc6(c.make());
    const ReadSprite expected = testing::ReadSpriteDc6(original);
    // The fixture itself has to read without notices; otherwise the comparison below would start
    // from a sprite the reader already had doubts about.
    ASSERT_EQ(expected.notices, "");
    folder.Write("walk.dc6", original);
    const testing::RunResult out = folder.Run({"walk.dc6", "-aseprite", "-sheet"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    ASSERT_TRUE(folder.Exists("walk.aseprite")) << out.output;
    // Out of the way, so that the walk.dc6 read after the next run can only be the one rebuilt
    // from walk.json.
    std::filesystem::rename(folder / "walk.dc6", folder / "original.dc6");
    const testing::RunResult sheet_back = folder.Run({"walk.json"});
    ASSERT_EQ(sheet_back.exit_status, 0) << sheet_back.output;
    const ByteList through_sheet = folder.Read("walk.dc6");
    // The sheet's result is held in through_sheet by now; with the file gone, the next walk.dc6
    // comes from the Aseprite file.
    std::filesystem::remove(folder / "walk.dc6");
    const testing::RunResult back = folder.Run({"walk.aseprite"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    // Fields and pixels are compared with the original, but bytes with the sheet's rebuild: the
    // fixture builder's encoding of the same pixels need not be the one tilecast writes.
    EXPECT_EQ(testing::SpriteDifference(expected, testing::ReadSpriteDc6(folder.Read("walk.dc6"))), "");
    EXPECT_EQ(folder.Read("walk.dc6"), through_sheet) << "the same file as the sheet's rebuild";
  }
}

TEST(AsepriteRoundTrip, AFileTilecastWroteComesBackByteForByte) {
  ScratchFolder folder;
  // The file a sheet's rebuild writes is one tilecast wrote.
  folder.Write("walk.dc6", testing::BuildSpriteDc6(Sprite(2, 3, Frames(6, 11, 6))));
  // These two runs replace the fixture's walk.dc6 with tilecast's own encoding of it. It must be
  // read after the second run, since those are the bytes the way back has to reproduce.
  ASSERT_EQ(folder.Run({"walk.dc6", "-sheet"}).exit_status, 0);
  ASSERT_EQ(folder.Run({"walk.json"}).exit_status, 0);
  const ByteList written = folder.Read("walk.dc6");
  ASSERT_EQ(folder.Run({"walk.dc6", "-aseprite", "-delay", "80"}).exit_status, 0);
  std::filesystem::remove(folder / "walk.dc6");
  const testing::RunResult back = folder.Run({"walk.aseprite"});
  ASSERT_EQ(back.exit_status, 0) << back.output;
  EXPECT_EQ(folder.Read("walk.dc6"), written);
  const ByteList file = folder.Read("walk.aseprite");
  // Read with the library rather than the binary, as a DC6 file has no field to show the frame
  // duration or the tags in.
  const aseprite::Sprite sprite = aseprite::ReadSprite(file, "walk.aseprite");
  EXPECT_EQ(sprite.frames[0].duration_ms, 80) << "-delay as the frame duration";
  EXPECT_EQ(sprite.tags.size(), 2u) << "one tag a direction";
}

TEST(AsepriteRoundTrip, TheRecordKeepsWhatPicturesCannotShowUntilAFrameIsDrawnIn) {
  // A hand-made file whose record disagrees with its pictures, as after an edit. The record says
  // frame 1 was empty, 0 x 6 at 3,3, but the frame now holds a pixel; frame 2 is still empty and
  // was 9 x 0 at -4,2. Where the two disagree the picture wins, and the record fills in the rest.
  aseprite::WrittenSprite s;
  s.width = 9;
  s.height = 9;
  // Each frame is x, y, width, height and its pixels; the last one has nothing drawn.
  s.frames = {{1, 1, 2, 2, {5, 5, 5, 5}}, {0, 0, 1, 1, {6}}, {}};
  // Recorded as 4 directions, and no tags left: one direction now.
  s.user_text = "tilecast dc6\nversion 6\nflags 3\nencoding 0\ntermination 238 238 238 238\ndirections 4\n"
                "flip 0 5\nempty 1 0 6 3 3\nempty 2 9 0 -4 2\n";
  const Bytes file = aseprite::WriteSprite(s);
  ScratchFolder folder;
  folder.Write("walk.aseprite", ByteList(file.begin(), file.end()));
  ASSERT_EQ(folder.Run({"walk.aseprite"}).exit_status, 0);
  const ReadSprite read = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
  EXPECT_EQ(read.header[1], 3) << "the recorded flags";
  EXPECT_EQ(read.header[4], 1) << "the directions the tags make";
  // A block reads as flip, width, height, offset x, offset y and reserved, the order the indices
  // below rely on.
  ASSERT_EQ(read.blocks.size(), 3u);
  EXPECT_EQ(read.blocks[0][0], 5) << "the recorded flip";
  // The width: 1 from the drawn pixel, where the record has 0.
  EXPECT_EQ(read.blocks[1][1], 1) << "a frame drawn in since keeps what was drawn";
  EXPECT_EQ(read.blocks[2], (std::array<std::int64_t, 6>{0, 9, 0, -4, 2, 0})) << "an empty frame keeps its size and offsets";
}

// Frame i of a 9 x 9 canvas: one pixel of index 10 + i at column i, row 8.
aseprite::WrittenSprite Counted(int frames, const std::vector<aseprite::Tag>& tags) {
  aseprite::WrittenSprite s;
  s.width = 9;
  s.height = 9;
  // The column and the index both tell which frame it is, so order can be checked by pixel and
  // origin by offset. The column has to stay inside the canvas, so frames may be 9 at most; the
  // callers ask for 2 to 7.
  for (int i = 0; i < frames; ++i) s.frames.push_back({i, 8, 1, 1, {static_cast<std::uint8_t>(10 + i)}});
  s.tags = tags;
  return s;
}

// Each frame's only pixel, in DC6 order.
std::vector<int> PixelsOf(const ByteList& dc6) {
  std::vector<int> pixels;
  // An empty frame adds -1 instead of being skipped, so the frames after it keep their places in
  // the list.
  for (const std::vector<int>& frame : testing::ReadSpriteDc6(dc6).pixels) pixels.push_back(frame.empty() ? -1 : frame[0]);
  return pixels;
}

// A tag's range includes both ends: 3 to 5 plays 13, 14, 15. The directions follow one another in
// the list, so the tag written first gives the first direction even where its frames come later.
// Ping-pong over 0 to 3 plays 4 frames forward and the 2 inner ones back, 6 in all.
TEST(AsepriteTags, TagsAreDirectionsPlayedInTheirOrder) {
  const struct {
    const char* name;
    std::vector<aseprite::Tag> tags;
    std::vector<int> expected;
  } cases[] = {
      {"no tags: one direction of every frame", {}, {10, 11, 12, 13, 14, 15}},
      {"two tags in tag order", {{"b", 3, 5, aseprite::kForward}, {"a", 0, 2, aseprite::kForward}}, {13, 14, 15, 10, 11, 12}},
      {"reverse", {{"r", 0, 2, aseprite::kReverse}}, {12, 11, 10}},
      {"ping-pong without its ends twice", {{"p", 0, 3, aseprite::kPingPong}}, {10, 11, 12, 13, 12, 11}},
      {"ping-pong reverse", {{"p", 0, 2, aseprite::kPingPongReverse}}, {12, 11, 10, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const Bytes file = aseprite::WriteSprite(Counted(6, c.tags));
    folder.Write("walk.aseprite", ByteList(file.begin(), file.end()));
    const testing::RunResult run = folder.Run({"walk.aseprite"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(PixelsOf(folder.Read("walk.dc6")), c.expected);
  }
}

// A DC6 file has one frame count for all its directions, so idle with frames 0 to 1 and run/fast
// with 2 to 5 cannot share one. The refusal has to name both tags with their counts and both
// options that get round it.
TEST(AsepriteTags, TagsOfUnequalLengthNeedTagOrSplitTags) {
  const std::vector<aseprite::Tag> tags = {{"idle", 0, 1, aseprite::kForward}, {"run/fast", 2, 5, aseprite::kForward}};
  const Bytes file = aseprite::WriteSprite(Counted(6, tags));
  const ByteList bytes(file.begin(), file.end());
  {
    ScratchFolder folder;
    folder.Write("walk.aseprite", bytes);
    const testing::RunResult run = folder.Run({"walk.aseprite"});
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.output.find("tag \"run/fast\" plays 4 frames and tag \"idle\" 2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-tag NAME"), std::string::npos);
    EXPECT_NE(run.output.find("-split-tags"), std::string::npos);
    EXPECT_FALSE(folder.Exists("walk.dc6"));
  }
  {
    ScratchFolder folder;
    folder.Write("walk.aseprite", bytes);
    // Frames 2 to 5 alone, hence indices 12 to 15; with one tag left there is no second length to
    // disagree with.
    ASSERT_EQ(folder.Run({"walk.aseprite", "-tag", "run/fast"}).exit_status, 0);
    EXPECT_EQ(PixelsOf(folder.Read("walk.dc6")), (std::vector<int>{12, 13, 14, 15}));
    // The walk.dc6 of the run before is still in the folder, so this run is judged by its message,
    // which lists the tags there are to choose from.
    const testing::RunResult missing = folder.Run({"walk.aseprite", "-tag", "jump"});
    EXPECT_NE(missing.output.find("no tag is named \"jump\" (its tags: \"idle\", \"run/fast\")"), std::string::npos)
        << missing.output;
  }
  {
    ScratchFolder folder;
    folder.Write("walk.aseprite", bytes);
    ASSERT_EQ(folder.Run({"walk.aseprite", "-split-tags"}).exit_status, 0);
    EXPECT_EQ(PixelsOf(folder.Read("walk-idle.dc6")), (std::vector<int>{10, 11}));
    // The slash of the tag's name becomes an underscore in the file name, where it would otherwise
    // mean a folder.
    EXPECT_EQ(PixelsOf(folder.Read("walk-run_fast.dc6")), (std::vector<int>{12, 13, 14, 15}));
  }
}

TEST(AsepriteOrigin, ThePivotOfASliceElseAnchorElseTheBottomCentre) {
  aseprite::WrittenSprite s = Counted(2, {});
  // Written before the slice is added to the same sprite, so plain and pivoted differ in nothing
  // but the slice.
  const Bytes plain = aseprite::WriteSprite(s);
  s.slice.name = "feet";
  // A key is its first frame, the slice's x, y, width and height, and the pivot counted from the
  // slice's corner: 1 + 2 and 1 + 5 give 3,6 on the canvas. A key holds until the next one takes
  // over.
  s.slice.keys.push_back({0, 1, 1, 3, 3, true, 2, 5});  // pivot 3,6
  s.slice.keys.push_back({1, 0, 0, 9, 9, true, 0, 0});  // from frame 1 on: 0,0
  const Bytes pivoted = aseprite::WriteSprite(s);
  // An offset is the pixel's place less the origin. The bottom centre of 9 x 9 is 4,8, so frame 0
  // gets 0 - 4 and 8 - 8. With -anchor 1,2 frame 0 gets -1 and 8 - 2 = 6. The pivot 3,6 gives -3
  // and 2, and frame 1's own pivot 0,0 gives 1 and 8.
  const struct {
    const char* name;
    // A reference to plain or pivoted above, which outlive the table.
    const Bytes& file;
    std::vector<std::string> options;
    std::vector<std::array<std::int64_t, 2>> offsets;
  } cases[] = {
      // Frame i's pixel stands at column i of the bottom row 8.
      {"the bottom centre", plain, {}, {{-4, 0}, {-3, 0}}},
      {"-anchor", plain, {"-anchor", "1,2"}, {{-1, 6}, {0, 6}}},
      {"the slice's pivot, key by key, before -anchor", pivoted, {"-anchor", "1,2"}, {{-3, 2}, {1, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    folder.Write("walk.aseprite", ByteList(c.file.begin(), c.file.end()));
    std::vector<std::string> args = {"walk.aseprite"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(folder.Run(args).exit_status, 0);
    const ReadSprite read = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
    ASSERT_EQ(read.blocks.size(), c.offsets.size());
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(read.blocks[i][3], c.offsets[i][0]) << "frame " << i;
      EXPECT_EQ(read.blocks[i][4], c.offsets[i][1]) << "frame " << i;
    }
  }
}

// The same bytes are read as Aseprite under .aseprite and .bin. A text under .ASE is refused with
// a message about the Aseprite header, so an extension alone does not make a file pass.
TEST(AsepriteInput, KnownByItsHeaderWhateverItsName) {
  const Bytes file = aseprite::WriteSprite(Counted(2, {}));
  const struct {
    const char* name;
    ByteList bytes;
    const char* output;  // written, or nullptr when refused
    const char* line;
  } cases[] = {
      {"walk.aseprite", ByteList(file.begin(), file.end()), "walk.dc6", "Aseprite walk.aseprite: 9 x 9, 2 frames"},
      {"walk.bin", ByteList(file.begin(), file.end()), "walk.dc6", "Aseprite walk.bin: 9 x 9, 2 frames, 1 layer, 0 tags"},
      {"walk.ASE", {'v', 'e', 'r', 's', 'i', 'o', 'n'}, nullptr, "walk.ASE: not an Aseprite file, or cut short in its header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    folder.Write(c.name, c.bytes);
    const testing::RunResult run = folder.Run({c.name});
    EXPECT_EQ(run.exit_status, c.output != nullptr ? 0 : 1);
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    // The null check comes first so that Exists is not asked about a null name; in the refused
    // case both sides are false.
    EXPECT_EQ(c.output != nullptr && folder.Exists(c.output), c.output != nullptr);
  }
}

TEST(AsepriteInput, SheetGifAndPngWorkFromItAsFromAnySprite) {
  ScratchFolder folder;
  aseprite::WrittenSprite s = Counted(3, {{"a", 0, 2, aseprite::kForward}});
  // A grey ramp running backwards: index i gets 255 - i in all three channels, so the order of the
  // channels cannot matter, and index 10 becomes 245, or f5. A palette in the usual rising order
  // would give 0a there.
  for (int i = 0; i < 256; ++i) s.palette[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(255 - i) * 0x010101u;
  const Bytes file = aseprite::WriteSprite(s);
  folder.Write("walk.aseprite", ByteList(file.begin(), file.end()));
  const testing::RunResult run = folder.Run({"walk.aseprite", "-sheet", "-gif", "-png"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // The whole folder is compared, so an extra file left behind fails as surely as one that is
  // missing.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"walk.aseprite", "walk.dc6", "walk.gif", "walk.json", "walk.png"}));
  // The sheet carries the file's own palette: index 10 is grey 245.
  const ByteList json = folder.Read("walk.json");
  const std::string manifest(json.begin(), json.end());
  EXPECT_NE(manifest.find("\"#f5f5f5\""), std::string::npos);
  EXPECT_NE(manifest.find("\"file\":\"walk.dc6\""), std::string::npos) << "the sheet is the DC6 file's";
}

TEST(AsepriteInput, SeveralFilesInOneRunGiveWhatEachGivesAlone) {
  ScratchFolder together;
  std::vector<std::string> names;
  std::vector<ByteList> alone;
  // The files have 2 to 7 frames, no two alike, so a result that ends up under another input's
  // name cannot match.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "s" + std::to_string(i) + ".aseprite";
    const Bytes file = aseprite::WriteSprite(Counted(2 + i, {}));
    together.Write(name, ByteList(file.begin(), file.end()));
    names.push_back(name);
    // A folder of its own for each file, so the single run sees no other input and its output
    // cannot be taken for the shared run's.
    ScratchFolder one;
    one.Write(name, ByteList(file.begin(), file.end()));
    ASSERT_EQ(one.Run({name}).exit_status, 0);
    alone.push_back(one.Read("s" + std::to_string(i) + ".dc6"));
  }
  const testing::RunResult run = together.Run(names);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(together.Read("s" + std::to_string(i) + ".dc6"), alone[static_cast<std::size_t>(i)]) << i;
}

// A frame's pixels are the canvas's own where the fill is the file's
// transparent index, and are cut from it otherwise (-transcol another index):
// either way each of many frames (more than are composited at once) keeps
// its own pixels, and what no layer covers is transparent. On the background
// layer the file's transparent index is a colour like any other.
TEST(AsepriteInput, EveryFrameKeepsItsPixelsWhateverTheFill) {
  constexpr int kFrames = 20;
  std::vector<std::vector<ByteList>> frames;
  for (int f = 0; f < kFrames; ++f) {
    // A 2 x 2 background cel at (1, 1) holding index 0 (the file's transparent index) in its corner,
    // and above it a 1 x 2 cel at (3, 1) whose first pixel is transparent.
    const auto v = static_cast<std::uint8_t>(10 + f);
    // v runs from 10 to 29, clear of both fills tried, 0 and 7, so a drawn pixel is not mistaken
    // for a transparent one, and a frame with another's pixels fails.
    frames.push_back({fixtures::AseImageCel(0, 1, 1, 2, 2, {0, v, v, v}), fixtures::AseImageCel(1, 3, 1, 1, 2, {0, v})});
    // Each insert goes to the front, so the layer inserted last comes first: the background
    // becomes layer 0 and "top" layer 1, the numbers the cels use. Of the flags, 1 is visible and
    // 8 is background.
    if (f == 0) {
      frames[0].insert(frames[0].begin(), fixtures::AseLayerChunk({"top"}));
      frames[0].insert(frames[0].begin(), fixtures::AseLayerChunk({"background", 1 | 8}));
    }
  }
  const ByteList file = fixtures::AseFile(6, 4, 8, frames);
  for (const bool other_fill : {false, true}) {
    SCOPED_TRACE(other_fill ? "-transcol 7" : "the file's transparent index");
    ScratchFolder folder;
    folder.Write("walk.aseprite", file);
    std::vector<std::string> arguments = {"walk.aseprite"};
    if (other_fill) arguments.insert(arguments.end(), {"-transcol", "7"});
    const testing::RunResult run = folder.Run(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const ReadSprite sprite = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
    ASSERT_EQ(sprite.pixels.size(), static_cast<std::size_t>(kFrames));
    for (int f = 0; f < kFrames; ++f) {
      const int v = 10 + f;
      // The box x 1 to 3, y 1 to 2; the background's index 0 stays only where 0 is not the fill.
      const int zero = other_fill ? 0 : testing::kClear;
      // Row 1 is the background's 0, v, and the top cel's transparent pixel; row 2 is v three
      // times. The box stays 3 x 2 even when the 0 turns clear, since (1, 2) below it still holds
      // column 1.
      EXPECT_EQ(sprite.pixels[static_cast<std::size_t>(f)], (std::vector<int>{zero, v, testing::kClear, v, v, v}))
          << "frame " << f;
    }
  }
}

// Frames are composited several at once: of two damaged frames, the first is
// the one named, as it would be one frame at a time, and nothing is written.
TEST(AsepriteInput, TheFirstDamagedFrameIsTheOneNamed) {
  std::vector<std::vector<ByteList>> frames;
  for (int f = 0; f < 9; ++f) {
    // A 3 x 3 cel needs 9 pixels and these two get 4. The sound frames between and after them give
    // a later failure the chance to be reached first when several frames are worked on at once.
    const bool damaged = f == 2 || f == 6;
    frames.push_back({fixtures::AseImageCel(0, f % 3, 1, 3, 3, ByteList(damaged ? 4 : 9, 5), false)});
    if (f == 0) frames[0].insert(frames[0].begin(), fixtures::AseLayerChunk({"a"}));
  }
  ScratchFolder folder;
  folder.Write("walk.aseprite", fixtures::AseFile(8, 8, 8, frames));
  const testing::RunResult run = folder.Run({"walk.aseprite"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find("walk.aseprite: frame 2: the cel of layer \"a\" holds fewer pixels than its size"),
            std::string::npos)
      << run.output;
  // The later failure must not leak into the output either, whichever frame was finished first.
  EXPECT_EQ(run.output.find("frame 6"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "walk.dc6"));
}

// RGBA frames of random pixels: palette colours, colours beside them and the
// transparent index's colour (`outside`), alpha 0, 100 (transparent under
// -remap) and 200 (opaque under -remap), opaque palette colours at the
// corners so that each frame is the whole canvas.
ByteList RgbaFrame(const Palette& palette, int width, int height, bool outside, bool partly, std::mt19937& random) {
  // pick decides the kind of pixel: 0 and 1 are opaque, 2 is opaque and now and then the
  // transparent index's colour, 3 is clear, 4 has alpha 200 and 5 alpha 100. Without `partly` the
  // last two become opaque; without `outside` the colours stay as the palette has them. The
  // generator is taken by reference, so successive calls give different frames.
  ByteList rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool corner = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
      const int pick = corner ? 0 : static_cast<int>(random() % 6);
      // 1 to 255, so index 0, the transparent one in this test, is not drawn from here.
      std::uint32_t colour = ColourOf(palette, 1 + static_cast<int>(random() % 255));
      // The factor is at most 4, which makes the bytes 28, 14 and 0c in hex: nothing carries into
      // the next channel, and each channel moves only a little from the palette's colour.
      if (outside && (pick == 1 || pick == 4)) colour ^= 0x0A0503u * static_cast<std::uint32_t>(1 + random() % 4);
      if (outside && pick == 2 && random() % 3 == 0) colour = ColourOf(palette, 0);  // the transparent index's alone
      const std::uint8_t alphas[] = {255, 255, 255, 0, 200, 100};
      const std::uint8_t alpha = !partly && pick >= 4 ? 255 : alphas[pick];
      // Lowest byte first, which puts the colour's low byte in the red place of the RGBA pixel.
      for (int c = 0; c < 3; ++c) rgba.push_back(static_cast<std::uint8_t>(colour >> (8 * c)));
      rgba.push_back(alpha);
    }
  return rgba;
}

ByteList RgbaAseprite(int width, int height, const std::vector<ByteList>& frames) {
  std::vector<std::vector<ByteList>> chunks;
  for (const ByteList& pixels : frames) chunks.push_back({fixtures::AseImageCel(0, 0, 0, width, height, pixels, true)});
  // The layer has to stand in the first frame, ahead of the cels that refer to it, so `frames`
  // must not be empty.
  chunks[0].insert(chunks[0].begin(), fixtures::AseLayerChunk({"art"}));
  return fixtures::AseFile(width, height, 32, chunks);
}

// An RGBA Aseprite file takes -remap as a PNG picture does: each frame the
// indices the same pixels get as an RGBA PNG (nearest, and dithered), and the
// picture's notices for each frame that has any, under -q too.
// Without -remap, its refusals name it.
TEST(AsepriteInput, RgbaFramesTakeRemapAsPicturesDo) {
  const Palette palette = fixtures::DistinctColours();
  const int width = 23, height = 17;
  // A fixed seed, and the braced list below is evaluated from left to right, so the frames are the
  // same in each run of the test.
  std::mt19937 random(29);
  // Frame 1 holds only palette colours: no notice names it.
  const ByteList frames[] = {RgbaFrame(palette, width, height, true, true, random),
                             RgbaFrame(palette, width, height, false, true, random),
                             RgbaFrame(palette, width, height, true, false, random)};
  ScratchFolder folder;
  folder.Write("units.pal", fixtures::PaletteFileOf(palette));
  folder.Write("walk.aseprite", RgbaAseprite(width, height, {frames[0], frames[1]}));
  // In a file of its own, and without partial alpha: the refusal for partly transparent pixels
  // would otherwise come in place of the one about missing colours.
  folder.Write("outside.aseprite", RgbaAseprite(width, height, {frames[2]}));
  for (int f = 0; f < 2; ++f) {
    std::vector<std::uint16_t> samples(frames[f].begin(), frames[f].end());
    // Colour type 6 at 8 bits is RGBA, so the PNG holds the very samples the Aseprite frame was
    // given.
    folder.Write("frame" + std::to_string(f) + ".png", fixtures::BuildPng({width, height, 6, 8, false, samples, {}, {}}));
  }
  const std::vector<std::string> palette_args = {"-pal", "units.pal", "-transcol", "0", "-q"};
  // The input goes first, then the palette options, then `more`; a further input in `more`
  // therefore comes second in the run.
  const auto run = [&](const std::string& input, const std::vector<std::string>& more) {
    std::vector<std::string> args = {input};
    args.insert(args.end(), palette_args.begin(), palette_args.end());
    args.insert(args.end(), more.begin(), more.end());
    return folder.Run(args);
  };
  for (const char* remap : {"nearest", "dither"}) {
    SCOPED_TRACE(remap);
    const testing::RunResult sprite = run("walk.aseprite", {"-remap", remap});
    ASSERT_EQ(sprite.exit_status, 0) << sprite.output;
    const testing::ReadSprite dc6 = testing::ReadSpriteDc6(folder.Read("walk.dc6"));
    ASSERT_EQ(dc6.pixels.size(), 2u);
    std::string notices;
    // The expected notices are put together from the single pictures' output, each line prefixed
    // with the sprite's name and the frame. The sprite's output is then compared with them whole,
    // so an extra, missing or reordered line fails.
    for (int f = 0; f < 2; ++f) {
      const std::string png = "frame" + std::to_string(f) + ".png";
      const testing::RunResult picture = run(png, {"-remap", remap});
      ASSERT_EQ(picture.exit_status, 0) << picture.output;
      EXPECT_EQ(dc6.pixels[static_cast<std::size_t>(f)],
                testing::ReadSpriteDc6(folder.Read("frame" + std::to_string(f) + ".dc6")).pixels[0])
          << "frame " << f;
      std::istringstream lines(picture.output);
      for (std::string line; std::getline(lines, line);)
        notices += "walk.aseprite: frame " + std::to_string(f) + ": " + line + "\n";
    }
    // Makes sure there are notices to compare; two empty outputs would be equal as well.
    EXPECT_NE(notices.find(std::string("(-remap ") + remap + ")"), std::string::npos) << notices;
    EXPECT_NE(notices.find("which the palette of units.pal holds only at the transparent index 0"), std::string::npos)
        << notices;
    EXPECT_EQ(notices.find("frame 1"), std::string::npos) << notices;
    EXPECT_EQ(sprite.output, notices);
    // Beside a picture in the default run, which converts them side by side: the same files and lines, in
    // order, each input's under its name.
    const ByteList alone = folder.Read("walk.dc6");
    // The sprite's DC6 has been read into `alone` before this, as the run with both inputs writes
    // walk.dc6 again.
    const testing::RunResult first = run("frame0.png", {"-remap", remap});
    const testing::RunResult both = run("walk.aseprite", {"frame0.png", "-remap", remap});
    ASSERT_EQ(both.exit_status, 0) << both.output;
    // With two inputs a Converting line heads each one's notices even under -q; the runs with one
    // input have no such line.
    EXPECT_EQ(both.output, "Converting walk.aseprite\n" + sprite.output + "Converting frame0.png\n" + first.output);
    EXPECT_EQ(folder.Read("walk.dc6"), alone);
  }
  const struct {
    const char* input;
    const char* named;
  } refusals[] = {
      {"walk.aseprite", "pixels are partly transparent\nA DC6 pixel is either there or not: make them opaque or clear in "
                        "Aseprite, or give -remap, which takes alpha below 128 as transparent"},
      {"outside.aseprite", "the palette lacks (or holds only at the transparent index 0)\nGive the palette the file was "
                           "drawn with with -pal, and the transparent index with -transcol where a colour stands only "
                           "there, or give -remap nearest or -remap dither to take the nearest colours of the palette"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.input);
    // No -remap here. walk.aseprite holds both faults, partial alpha and colours the palette
    // lacks, and is expected to be told about the alpha.
    const testing::RunResult refused = run(r.input, {});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.output.find(r.named), std::string::npos) << refused.output;
  }
  // walk.dc6 is there from the runs with -remap, so the check for nothing written is made on the
  // other input.
  EXPECT_FALSE(folder.Exists("outside.dc6"));
}

// The pixel limit is met in frame order while later frames are still being
// made: the run stops at the frame that passes it, and nothing is written.
TEST(AsepriteInput, ThePixelLimitStopsTheRunAtTheFrameThatPassesIt) {
  std::vector<std::vector<ByteList>> frames;
  for (int f = 0; f < 30; ++f) {
    // The indices are 1 to 30, not the transparent 0, so no frame is trimmed and each counts its
    // full 9 pixels.
    frames.push_back({fixtures::AseImageCel(0, 1, 1, 3, 3, ByteList(9, static_cast<std::uint8_t>(f + 1)))});
    if (f == 0) frames[0].insert(frames[0].begin(), fixtures::AseLayerChunk({"a"}));
  }
  ScratchFolder folder;
  folder.Write("walk.aseprite", fixtures::AseFile(8, 8, 8, frames));
  // 9 pixels a frame: the twelfth frame passes 100.
  const testing::RunResult run = folder.Run({"walk.aseprite", "-maxpixels", "100"});
  EXPECT_EQ(run.exit_status, 1);
  // Eleven frames make 99, which still fits; the twelfth makes 108. All 30 would make 270, so the
  // number in the message shows that the count stopped at the frame that passed the limit.
  EXPECT_NE(run.output.find("Too many pixels to write: 108"), std::string::npos) << run.output;
  EXPECT_FALSE(folder.Exists("walk.dc6"));
}

TEST(AsepriteOutput, AnAsepriteFileThatIsThereIsNeverReplaced) {
  ScratchFolder folder;
  folder.Write("walk.dc6", testing::BuildSpriteDc6(Sprite(1, 2, Frames(2, 3, 2))));
  // Plain text, not an Aseprite file: that something has the name is enough for the refusal,
  // whatever it holds.
  folder.WriteText("walk.aseprite", "the artist's own work");
  const testing::RunResult run = folder.Run({"walk.dc6", "-aseprite", "-gif"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find("walk.aseprite is there already, and may hold work the DC6 file does not: it is left as it is"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Move or rename it first"), std::string::npos);
  const ByteList kept = folder.Read("walk.aseprite");
  // Compared by content, since a file emptied or rewritten under the same name would still exist.
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the artist's own work");
  // The GIF could have been written without touching the Aseprite file, but one refused output
  // holds back the others of the same input.
  EXPECT_FALSE(folder.Exists("walk.gif")) << "nothing of the input is written";
}

}  // namespace
}  // namespace tilecast
