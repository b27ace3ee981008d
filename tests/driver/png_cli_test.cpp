// PNG through the real binary: every kind of PNG to DC6, transparency from
// tRNS, the refusals, and -png for both kinds of DC6 conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures/dc6_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"
#include "pcx/palette.h"
#include "png/png.h"
#include "support/fixtures.h"
#include "support/run_binary.h"

namespace tilecast {
namespace {

using testing::Banner;
using fixtures::BuildDc6;
using fixtures::BuildPng;
using fixtures::ByteList;
using testing::ErrorReport;
using fixtures::PngRecipe;
using testing::ScratchFolder;

// Entry e gets the bytes e, e / 2 and 3e modulo 256, so entry 100 is 100, 50, 44. The first byte
// alone makes up to 256 entries distinct, so no two indices share a colour.
ByteList GreyishPalette(int entries) {
  ByteList palette(3 * static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < palette.size(); i += 3) {
    palette[i] = static_cast<std::uint8_t>(i / 3);
    palette[i + 1] = static_cast<std::uint8_t>(i / 6);
    palette[i + 2] = static_cast<std::uint8_t>(i);
  }
  return palette;
}

// Keeps only the low bits that fit the depth, since a sample can't be larger than the PNG can
// store: at 2 bits the mask is 3, and index 7 becomes 3.
std::vector<std::uint16_t> Samples(const ImageBuffer& picture, int bit_depth) {
  std::vector<std::uint16_t> samples;
  for (std::uint8_t p : picture.pixels) samples.push_back(static_cast<std::uint16_t>(p & ((1 << bit_depth) - 1)));
  return samples;
}

// Turns samples back into a picture to compare with, one byte per sample. The caller must pass
// width times height samples, each of them an index below 256, because larger values lose their
// high bits.
ImageBuffer PictureOf(int width, int height, const std::vector<std::uint16_t>& samples) {
  ImageBuffer picture{width, height, Bytes(samples.size())};
  for (std::size_t i = 0; i < samples.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(samples[i]);
  return picture;
}

// The lines printed after the banner when one picture becomes a DC6 file; `tiles` is the number of
// blocks the picture is cut into.
std::string SizeLines(int width, int height, int tiles, const std::string& name) {
  return "Image Size: " + std::to_string(width) + " x " + std::to_string(height) +
         " Subdivides: " + std::to_string(tiles) + "\nWrote " + name + "....\n";
}

TEST(PngInput, EveryIndexedKindConvertsToDc6AsAPcxDoes) {
  struct Case {
    const char* name;
    int colour_type;
    int depth;
    bool interlaced;
  };
  // Grey at 8 bits stands beside the indexed kinds because its sample is taken as the index
  // itself, with no palette in the file.
  const Case cases[] = {
      {"indexed 1 bit", 3, 1, false}, {"indexed 2 bits", 3, 2, false}, {"indexed 4 bits", 3, 4, true},
      {"indexed 8 bits", 3, 8, false}, {"indexed 8 bits interlaced", 3, 8, true}, {"grey 8 bits", 0, 8, false},
  };
  // 300 wide: two tiles a row, the second narrower.
  const ImageBuffer pattern = fixtures::PatternPicture(300, 40, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The palette has exactly as many entries as the depth can address, for example 4 at 2 bits.
    PngRecipe recipe{300, 40, c.colour_type, c.depth, c.interlaced, Samples(pattern, c.depth),
                 c.colour_type == 3 ? GreyishPalette(1 << c.depth) : ByteList{}, {}};
    ScratchFolder folder;
    folder.Write("art.png", BuildPng(recipe));
    const testing::RunResult run = folder.Run({"art.png"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, Banner() + SizeLines(300, 40, 2, "art.dc6"));
    // The expected file is built from the recipe's masked samples, not from the pattern, because
    // the shallow depths have already dropped the high bits.
    EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(PictureOf(300, 40, recipe.samples), false, 0));
  }
}

TEST(PngInput, FullyTransparentEntriesBecomeTransparentRuns) {
  // Entries 1 and 3 are clear; the others opaque, 255 among them. A -transcol
  // that names an entry the file leaves opaque does not make its pixels
  // transparent: they take the nearest other colour of the active palette.
  const std::vector<std::uint16_t> samples = {0, 1, 2, 3, 3, 2, 1, 0, 2, 255, 1, 255};
  PngRecipe recipe{4, 3, 3, 8, false, samples, GreyishPalette(256), {255, 0, 255, 0}};
  struct Case {
    std::vector<std::string> options;
    std::string notice;
    int transcol;
    int kept_visible_as = -1;  // where the opaque pixels of index `transcol` go
  };
  const Case cases[] = {
      {{}, "", 1},  // the first clear entry stands for all of them
      {{"-transcol", "2"},
       "transcol is now 2\n3 pixels are opaque in 28,24,8 (red, green, blue), which the palette holds only at the "
       "transparent index 2: they took index 226 (24,24,24), the nearest other colour\n",
       2, 226},
      {{"-transcol", "255"},  // the last index
       "transcol is now 255\n2 pixels are opaque in 255,255,255 (red, green, blue), which the palette holds only at "
       "the transparent index 255: they took index 222 (252,252,252), the nearest other colour\n",
       255, 222},
      {{"-transcol", "0"},  // the first index
       "transcol is now 0\n2 pixels are opaque in 0,0,0 (red, green, blue), which the palette holds only at the "
       "transparent index 0: they took index 223 (4,4,4), the nearest other colour\n",
       0, 223},
      {{"-transcol", "300"}, "transcol is now 300\n", 1},  // 300 names no index
      {{"-transcol", "-1"}, "transcol is now -1\n", 1},    // nor does -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    ScratchFolder folder;
    folder.Write("art.png", BuildPng(recipe));
    std::vector<std::string> args = {"art.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const testing::RunResult run = folder.Run(args);
    EXPECT_EQ(run.output, Banner() + c.notice + SizeLines(4, 3, 1, "art.dc6"));
    ImageBuffer expected = PictureOf(4, 3, samples);
    for (auto& p : expected.pixels)
      if (c.kept_visible_as >= 0 && p == c.transcol) p = static_cast<std::uint8_t>(c.kept_visible_as);
      else if (p == 1 || p == 3) p = static_cast<std::uint8_t>(c.transcol);
    EXPECT_EQ(folder.Read("art.dc6"), testing::ExpectedDc6(expected, true, c.transcol));
  }

  // A grey key works the same way: grey 200 is clear.
  ScratchFolder folder;
  folder.Write("grey.png", BuildPng(PngRecipe{3, 1, 0, 8, false, {5, 200, 6}, {}, {0, 200}}));
  ASSERT_EQ(folder.Run({"grey.png"}).exit_status, 0);
  EXPECT_EQ(folder.Read("grey.dc6"), testing::ExpectedDc6(ImageBuffer{3, 1, Bytes{5, 200, 6}}, true, 200));

  // An 8-bit key of 256 or more matches no grey: every pixel is kept, grey 0 too.
  for (const std::uint8_t key_high : {1, 255}) {
    folder.Write("keyed.png", BuildPng(PngRecipe{3, 1, 0, 8, false, {0, 255, 1}, {}, {key_high, 0}}));
    ASSERT_EQ(folder.Run({"keyed.png"}).exit_status, 0);
    EXPECT_EQ(folder.Read("keyed.dc6"), testing::ExpectedDc6(ImageBuffer{3, 1, Bytes{0, 255, 1}}, false, 0))
        << "key " << key_high * 256;
  }
}

TEST(PngInput, AFilesOwnTransparencyStaysWithThatFile) {
  // The PNG's clear entry 1 makes its own DC6 transparent; the PCX after it keeps every pixel.
  ScratchFolder folder;
  // Both inputs hold the same indices 0, 1, 2, so if the clear entry carried over to the next
  // file, pixel 1 of the second DC6 would go missing.
  folder.Write("first.png", BuildPng(PngRecipe{3, 1, 3, 8, false, {0, 1, 2}, GreyishPalette(3), {255, 0}}));
  const ImageBuffer second{3, 1, Bytes{0, 1, 2}};
  folder.Write("second.pcx", testing::ExpectedPcxWithDefaultPalette(second));
  ASSERT_EQ(folder.Run({"first.png", "second.pcx"}).exit_status, 0);
  EXPECT_EQ(folder.Read("first.dc6"), testing::ExpectedDc6(ImageBuffer{3, 1, Bytes{0, 1, 2}}, true, 1));
  EXPECT_EQ(folder.Read("second.dc6"), testing::ExpectedDc6(second, false, 0));
}

TEST(PngInput, RefusalsSayBadPngFileAndWriteNothing) {
  const std::vector<std::uint16_t> samples = {0, 0, 0, 0, 0, 2};
  // The last of the six samples is the only 2. In a picture 3 wide, position 5 is column 2, row 1,
  // which is the pixel the refusal names, and entry 2 has alpha 40.
  PngRecipe partly{3, 2, 3, 8, false, samples, GreyishPalette(3), {255, 0, 40}};
  PngRecipe partly_unused = partly;
  partly_unused.samples = {0, 1, 0, 1, 0, 0};
  // Colour type 2 has three samples to a pixel, so two pixels need six.
  PngRecipe colour{2, 1, 2, 8, false, {1, 2, 3, 4, 5, 6}, {}, {}};
  PngRecipe grey16{2, 1, 0, 16, false, {1, 2}, {}, {}};
  ByteList cut = BuildPng(PngRecipe{30, 30, 0, 8, false, std::vector<std::uint16_t>(900, 7), {}, {}});
  // The closing IEND chunk takes 12 bytes, so removing 20 also cuts into the chunk before it and
  // leaves the image data damaged.
  cut.resize(cut.size() - 20);
  const std::string colour_refusal =
      "a colour PNG (RGB, RGBA, grey with alpha or 16-bit) holds colours, not indices; give -pal FILE with the "
      "palette they come from, and each colour is matched to its index there\n";
  const std::pair<ByteList, std::string> cases[] = {
      {BuildPng(partly),
       "pixel 2, 1 has palette entry 2, which is partly transparent (alpha 40): only fully transparent and opaque "
       "entries can be stored\n"},
      {BuildPng(colour), colour_refusal},
      {BuildPng(grey16), colour_refusal},
  };
  for (const auto& [file, reason] : cases) {
    ScratchFolder folder;
    folder.Write("art.png", file);
    // The -transcol notice comes before the refusal, and choosing a transparent index doesn't make
    // any of these files acceptable.
    const testing::RunResult run = folder.Run({"art.png", "-transcol", "0"});
    EXPECT_EQ(run.output, Banner() + "transcol is now 0\n" + ErrorReport("Bad png file\n", reason));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"art.png"});
  }

  ScratchFolder folder;
  folder.Write("cut.png", cut);
  const testing::RunResult run = folder.Run({"cut.png"});
  // Only the start of the report is compared. What follows "read it: " is the detail of the
  // failure, which this test leaves open.
  EXPECT_TRUE(run.output.starts_with(Banner() + ErrorReport("Bad png file\n", "the file is a PNG, but libspng cannot "
                                                                              "read it: ")
                                                    .substr(0, 80)))
      << run.output;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cut.png"});

  // A partly transparent entry that no pixel uses is no obstacle.
  folder.Write("unused.png", BuildPng(partly_unused));
  EXPECT_EQ(folder.Run({"unused.png"}).exit_status, 0);
}

// Data besides the pixels: text is read up to 64 MiB and 1000 chunks before
// the image data, and a file past either cap is refused with the cap it
// passed, as a picture and as a palette alike; so is text that inflates past it.
TEST(PngInput, TextAndOtherDataBesidesThePixels) {
  const PngRecipe recipe{4, 2, 3, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}, GreyishPalette(16), {}};
  PngRecipe without_palette = recipe;
  without_palette.plte.clear();
  // Signature and IHDR, then `before`, PLTE, `after` and the pixels.
  const auto with_chunks = [&](const ByteList& before, const ByteList& after) {
    ByteList file = fixtures::PngHead(without_palette);
    for (const ByteList& part : {before, fixtures::PngChunk("PLTE", recipe.plte), after,
                                 fixtures::PngChunk("IDAT", fixtures::PngImageData(recipe)),
                                 fixtures::PngChunk("IEND", {})})
      file.insert(file.end(), part.begin(), part.end());
    return file;
  };
  const auto text_of = [](std::size_t length) {
    ByteList text(length, 'a');
    text[0] = 'k';  // the keyword "k" and its terminating zero
    text[1] = 0;
    return fixtures::PngChunk("tEXt", text);
  };
  const auto texts = [](int count) {
    ByteList chunks;
    for (int i = 0; i < count; ++i) fixtures::Append(chunks, fixtures::PngChunk("tEXt", {'k', 0, 'a'}));
    return chunks;
  };
  const std::string count_cap =
      "there are more than 1000 chunks of text and other data besides the pixels (tEXt, zTXt, iTXt, eXIf, sPLT) "
      "before its image data, the most that are read; save the file without them\n";
  const std::string pal_refusal = "found a PNG file that libspng stops reading before its palette: ";
  constexpr std::size_t kCap = std::size_t{64} << 20;

  ScratchFolder folder;
  // 64 MiB of text, and 1000 chunks of it after the palette, are read.
  folder.Write("long_text.png", with_chunks(text_of(kCap), {}));
  testing::RunResult run = folder.Run({"long_text.png"});
  EXPECT_EQ(run.output, Banner() + SizeLines(4, 2, 1, "long_text.dc6"));
  folder.Write("many_texts.png", with_chunks({}, texts(1000)));
  run = folder.Run({"many_texts.png", "-pal", "many_texts.png"});
  EXPECT_EQ(run.output, Banner() + "Loading palette from many_texts.png\n" + SizeLines(4, 2, 1, "many_texts.dc6"));

  // A byte more, and a chunk more.
  folder.Write("longer_text.png", with_chunks(text_of(kCap + 1), {}));
  run = folder.Run({"longer_text.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad png file\n",
                                               "the file is a PNG, but a text chunk (tEXt) of 67108865 bytes, larger than "
                                               "the 67108864 bytes of text and other ancillary data that are read; save "
                                               "the file without it\n"));
  // As a palette, it is read only up to the image data, and no palette lies that far in.
  run = folder.Run({"many_texts.png", "-pal", "longer_text.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Invalid palette file\n",
                                               "found a PNG file with more than 67108864 bytes before its image data; "
                                               "save it without its text and other data besides the pixels\n"));
  // Two chunks under the cap, over it together.
  ByteList halves = text_of(kCap / 2);
  fixtures::Append(halves, text_of(kCap / 2 + 1));
  folder.Write("long_texts.png", with_chunks(halves, {}));
  run = folder.Run({"long_texts.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad png file\n",
                                               "the file is a PNG, but ancillary chunks (text and other data besides the "
                                               "pixels) of 67108865 bytes in all, more than the 67108864 bytes that are "
                                               "read; save the file without them\n"));
  folder.Write("more_texts.png", with_chunks({}, texts(1001)));
  run = folder.Run({"more_texts.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad png file\n", "the file is a PNG, but " + count_cap));
  // Its palette comes first, but libspng reads every chunk before the image data.
  run = folder.Run({"many_texts.png", "-pal", "more_texts.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Invalid palette file\n", pal_refusal + count_cap));
  for (const char* refused : {"longer_text.dc6", "long_texts.dc6", "more_texts.dc6"}) EXPECT_FALSE(folder.Exists(refused));

  // 80 MiB of text from a few kilobytes.
  ByteList ztxt = {'k', 0, 0};
  const ByteList bomb = fixtures::ZlibStream(ByteList(std::size_t{80} << 20, 'a'));
  ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
  folder.Write("bomb.png", with_chunks(fixtures::PngChunk("zTXt", ztxt), {}));
  const std::string limit =
      "text chunks (zTXt) whose inflated text passes the 67108864 bytes of ancillary data that are read; save the "
      "file without them\n";
  run = folder.Run({"bomb.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Bad png file\n", "the file is a PNG, but libspng cannot read it: " + limit));
  run = folder.Run({"x.pcx", "-pal", "bomb.png"});
  EXPECT_EQ(run.output, Banner() + ErrorReport("Invalid palette file\n", pal_refusal + limit));
  EXPECT_FALSE(folder.Exists("bomb.dc6"));
}

// A text chunk of 1 GiB in a 3 x 3 picture, of the kind read as a stream and
// of one libspng reads: refused from the chunk's header, before the file
// could be read whole. The text is a hole in a sparse file.
TEST(PngInput, HugeTextIsRefusedFromItsHeader) {
#ifdef _WIN32
  GTEST_SKIP() << "the file would take its full size on the disk";
#endif
  const std::uint32_t length = std::uint32_t{1} << 30;
  const PngRecipe indexed{3, 3, 3, 8, false, std::vector<std::uint16_t>(9, 1), GreyishPalette(4), {}};
  const PngRecipe rgb{3, 3, 2, 8, false, std::vector<std::uint16_t>(27, 200), {}, {}};
  for (const PngRecipe& recipe : {indexed, rgb}) {
    SCOPED_TRACE("colour type " + std::to_string(recipe.colour_type));
    ScratchFolder folder;
    ByteList head = fixtures::PngHead(recipe);
    for (int shift = 24; shift >= 0; shift -= 8) head.push_back(static_cast<std::uint8_t>(length >> shift));
    head.insert(head.end(), {'t', 'E', 'X', 't', 'k', 0});
    folder.Write("huge_text.png", head);
    std::filesystem::resize_file(folder / "huge_text.png", head.size() - 2 + length);
    ByteList tail = {0, 0, 0, 0};  // the text's CRC, never read
    for (const ByteList& chunk : {fixtures::PngChunk("IDAT", fixtures::PngImageData(recipe)), fixtures::PngChunk("IEND", {})})
      tail.insert(tail.end(), chunk.begin(), chunk.end());
    std::ofstream(folder / "huge_text.png", std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    const testing::RunResult run = folder.Run({"huge_text.png"});
    EXPECT_EQ(run.output, Banner() + ErrorReport("Bad png file\n",
                                                 "the file is a PNG, but a text chunk (tEXt) of 1073741824 bytes, larger "
                                                 "than the 67108864 bytes of text and other ancillary data that are "
                                                 "read; save the file without it\n"));
    EXPECT_FALSE(folder.Exists("huge_text.dc6"));
  }
}

TEST(PngInput, TheNameStillChoosesDc6) {
  ScratchFolder folder;
  // The content is a good PNG, but the .dc6 name sends it to the DC6 reader, which refuses it. No
  // output appears beside the input.
  folder.Write("art.dc6", BuildPng(PngRecipe{1, 1, 0, 8, false, {1}, {}, {}}));
  const testing::RunResult run = folder.Run({"art.dc6"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"art.dc6"});
}

// What a written PNG holds, read back through the program's own reader.
struct PngContents {
  PictureInfo info;
  Bytes indices;
};
// Takes the size from the source's info, makes room for every row and reads them all in one call.
// The indices are packed row after row from the top, with no padding between rows in the pictures
// compared here.
PngContents ReadPng(const ByteList& file) {
  const std::unique_ptr<PictureSource> source = OpenPngSource(file);
  PngContents contents{source->Info(), Bytes(source->Info().RowBytes() * static_cast<std::size_t>(source->Info().height))};
  source->ReadRows(contents.indices, source->Info().height);
  return contents;
}

// Passes the default through ConversionState so that the result has the same Palette type as the
// one read back from a PNG.
Palette ActiveDefaultPalette() {
  ConversionState state;
  state.palette = DefaultPalette();
  return state.palette;
}

TEST(PngOutput, FramesAndJoinedPicturesBecomePngFiles) {
  ScratchFolder folder;
  fixtures::Dc6Block first{2, 2, 3, 0, {0x02, 3, 4, 0x80, 0x01, 200, 0x80}};
  fixtures::Dc6Block second{3, 1, 0, 0, {0x81, 0x02, 7, 8, 0x80}};
  folder.Write("a.b.dc6", BuildDc6({first, second}));
  testing::RunResult run = folder.Run({"a.b.dc6", "-png", "-transcol", "9"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() +
                            "transcol is now 9\nWrote a.b-000.png....\nWrote a.b-001.png....\n"
                            "Frames differ in size, up to 3 x 2; the size below is the last frame's\n"
                            "Image size 3 x 1: Frames:2\n");
  PngContents frame = ReadPng(folder.Read("a.b-000.png"));
  EXPECT_EQ(frame.indices, (Bytes{200, 9, 3, 4}));
  EXPECT_EQ(frame.info.palette, ActiveDefaultPalette());
  for (int entry = 0; entry < 256; ++entry) EXPECT_EQ(frame.info.alpha[entry], entry == 9 ? 0 : 255) << entry;
  EXPECT_EQ(ReadPng(folder.Read("a.b-001.png")).indices, (Bytes{9, 7, 8}));

  // A joined picture, with a given palette and no transparent colour.
  ByteList bgr(768);
  for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 5);
  folder.Write("units.pal", bgr);
  const ImageBuffer panel = fixtures::PatternPicture(300, 270, 8);
  folder.Write("panel.dc6", testing::ExpectedDc6(panel, false, 0));
  run = folder.Run({"panel.dc6", "-PNG", "-pal", "units.pal"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, Banner() + "Loading palette from units.pal\nWrote panel.png...\nImage size: 300 x 270\n");
  const PngContents joined = ReadPng(folder.Read("panel.png"));
  EXPECT_TRUE(joined.indices == panel.pixels);
  for (std::size_t i = 0; i < 768; i += 3) {
    EXPECT_EQ(joined.info.palette[i], bgr[i + 2]);
    EXPECT_EQ(joined.info.palette[i + 1], bgr[i + 1]);
    EXPECT_EQ(joined.info.palette[i + 2], bgr[i]);
  }
  EXPECT_TRUE(std::all_of(joined.info.alpha.begin(), joined.info.alpha.end(), [](int a) { return a == 255; }));
  EXPECT_FALSE(folder.Exists("panel.pcx"));
}

// The fill takes the low 8 bits of -transcol; the index marked transparent must
// be that one, or the same option back stores the filled pixels as visible.
TEST(PngOutput, TheFillIndexIsTheOneMarkedTransparent) {
  // The low 8 bits of 300 are 300 - 256 = 44, -1 gives 255 and 256 gives 0. This differs from PNG
  // input, where a -transcol outside 0 to 255 names no index at all.
  const struct {
    std::string transcol;
    int index;
  } cases[] = {{"9", 9}, {"300", 44}, {"-1", 255}, {"256", 0}};
  for (const auto& c : cases) {
    ScratchFolder folder;
    // The upper row has one pixel for a width of 2, so the picture has exactly one filled pixel,
    // at the top right.
    folder.Write("a.dc6", BuildDc6({{2, 2, 3, 0, {0x02, 3, 4, 0x80, 0x01, 200, 0x80}}}));
    ASSERT_EQ(folder.Run({"a.dc6", "-png", "-transcol", c.transcol}).exit_status, 0) << c.transcol;
    const PngContents frame = ReadPng(folder.Read("a-000.png"));
    const auto fill = static_cast<std::uint8_t>(c.index);
    EXPECT_EQ(frame.indices, (Bytes{200, fill, 3, 4})) << c.transcol;
    for (int entry = 0; entry < 256; ++entry)
      EXPECT_EQ(frame.info.alpha[entry], entry == c.index ? 0 : 255) << c.transcol << " entry " << entry;
  }
}

TEST(PngOutput, RoundTripKeepsIndicesAndTransparency) {
  // PNG with a clear entry -> DC6 -> PNG: the clear pixels come back in the transparent colour, marked clear.
  std::mt19937 random(11);
  // 257 is one more than the tile width of 256, so the last column lies in a tile of its own and
  // joining is part of the round trip.
  std::vector<std::uint16_t> samples(257 * 33);
  // About a quarter of the pixels get the clear index 5, scattered so that gaps fall in many
  // places. The fixed seed makes every run use the same picture.
  for (auto& s : samples) s = static_cast<std::uint16_t>(random() % 4 == 0 ? 5 : random() % 256);
  // Six alpha bytes are enough to reach entry 5; the entries after it are opaque.
  ByteList trns(6, 255);
  trns[5] = 0;
  ScratchFolder folder;
  folder.Write("art.png", BuildPng(PngRecipe{257, 33, 3, 8, false, samples, GreyishPalette(256), trns}));
  ASSERT_EQ(folder.Run({"art.png"}).exit_status, 0);
  // The second run writes art.png again, so the original is removed first. The file read back can
  // then only be the one made from the DC6.
  std::filesystem::remove(folder / "art.png");
  // The fill has to be the index that was clear in the original. With another one the gaps would
  // come back as that index and no longer equal the samples.
  ASSERT_EQ(folder.Run({"art.dc6", "-png", "-transcol", "5"}).exit_status, 0);
  const PngContents back = ReadPng(folder.Read("art.png"));
  EXPECT_TRUE(back.indices == PictureOf(257, 33, samples).pixels);
  EXPECT_EQ(back.info.alpha[5], 0);
}

TEST(PngOutput, AnEmptyFrameGoesOutAsOnePixelOfTheFillColour) {
  ScratchFolder folder;
  folder.Write("sword.dc6", BuildDc6({{1, 1, 0, -3, {0x01, 5, 0x80}}, {0, 0, 0, 0, {}}}));
  const testing::RunResult run = folder.Run({"sword.dc6", "-png", "-transcol", "7"});
  EXPECT_EQ(run.output, Banner() + "transcol is now 7\nWrote sword-000.png....\n"
                                   "Frame 1 is 0 x 0: written as a 1 x 1 picture of the fill colour\n"
                                   "Wrote sword-001.png....\n"
                                   "Frames differ in size, up to 1 x 1; the size below is the last frame's\n"
                                   "Image size 0 x 0: Frames:2\n");
  EXPECT_EQ(run.exit_status, 0);
  const PngContents empty = ReadPng(folder.Read("sword-001.png"));
  EXPECT_EQ(empty.info.width, 1);
  EXPECT_EQ(empty.info.height, 1);
  EXPECT_EQ(empty.indices, Bytes{7});
}

}  // namespace
}  // namespace tilecast
