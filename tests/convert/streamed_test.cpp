// The streamed conversions must give what the whole-picture conversions give:
// the same files, byte for byte, and the same lines, errors included.
#include <gtest/gtest.h>

#include <random>

#include "common/file_input.h"
#include "common/output_sink.h"
#include "dc6/dc6.h"
#include "platform/platform.h"
#include "support/conversion_paths.h"
#include "support/run_binary.h"
#include "fixtures/dc6_fixtures.h"
#include "fixtures/pcx_fixtures.h"
#include "fixtures/pictures.h"
#include "fixtures/png_fixtures.h"

namespace tilecast {
namespace {

using fixtures::BuildDc6;
using fixtures::ByteList;
using testing::ConversionSetup;
using Dc6TestBlock = fixtures::Dc6Block;

// The codes of one stream of scan lines of `line` bytes (each row, then
// padding that repeats its last pixel), runs joining equal neighbours across
// line ends as other writers make them.
ByteList RunLengthPcx(const ImageBuffer& picture, int line) {
  ByteList stream;
  for (int y = 0; y < picture.height; ++y) {
    stream.insert(stream.end(), picture.Row(y), picture.Row(y) + picture.width);
    // Needs a width of at least 1 and a line no shorter than the width: the cast would turn a
    // negative padding into a huge count.
    stream.insert(stream.end(), static_cast<std::size_t>(line - picture.width), picture.Row(y)[picture.width - 1]);
  }
  ByteList codes;
  for (std::size_t at = 0; at < stream.size();) {
    // A run stops at 63, the most the low six bits of a code can hold, so 100 equal bytes become a
    // run of 63 and one of 37.
    std::size_t run = 1;
    while (at + run < stream.size() && run < 63 && stream[at + run] == stream[at]) ++run;
    // A lone byte of 0xC0 or more would be read as a run code, so it gets a run of 1 in front:
    // 0xC5 is written as 0xC1 0xC5, a single 0x20 stays bare, and five 0x20 become 0xC5 0x20.
    if (run > 1 || stream[at] >= 0xC0) codes.push_back(static_cast<std::uint8_t>(0xC0 | run));
    codes.push_back(stream[at]);
    at += run;
  }
  fixtures::PcxFields fields = fixtures::PcxFieldsFor(picture.width, picture.height);
  // Replaces the line length that came with the fields, because the codes above were made for
  // lines of this length; the two have to agree or the rows shift.
  fields.bytes_per_line = static_cast<std::uint16_t>(line);
  return fixtures::BuildPcx(fields, codes);
}

// Runs one input through both paths and compares console text and files. Equal counts together
// with a lookup of each whole-picture name prove that the sets of names are the same. A failed
// ASSERT leaves this helper only, so the calling test goes on with its next case.
void ExpectSameOutcome(const ByteList& input, const ConversionSetup& setup, const std::string& what) {
  const testing::ConversionOutcome whole = testing::ConvertWholePicture(input, setup);
  const testing::ConversionOutcome streamed = testing::ConvertStreamed(input, setup);
  EXPECT_EQ(streamed.console, whole.console) << what;
  ASSERT_EQ(streamed.files.size(), whole.files.size()) << what;
  for (const auto& [name, bytes] : whole.files) {
    ASSERT_TRUE(streamed.files.count(name)) << what << ": " << name;
    // Compares inside EXPECT_TRUE so that a failure prints the file name and not the bytes of both
    // files.
    EXPECT_TRUE(streamed.files.at(name) == bytes) << what << ": " << name << " differs";
  }
}

TEST(StreamedConversion, PcxToDc6GivesWhatTheWholePictureGives) {
  struct Layout {
    int width;
    int height;
    int padding;  // bytes per scan line beyond the width
  };
  // Sizes around the tile and strip edges, padded lines, and pictures whose
  // codes span many pieces of input.
  const Layout layouts[] = {{1, 1, 0},     {3, 2, 1},     {255, 257, 0}, {256, 256, 0}, {257, 513, 1},
                            {600, 300, 0}, {513, 1, 0},   {2, 700, 2},   {1000, 90, 0}, {299, 260, 1}, {512, 300, 0}};
  for (const Layout& layout : layouts) {
    const ImageBuffer picture = fixtures::PatternPicture(layout.width, layout.height, 3);
    const ByteList file = RunLengthPcx(picture, layout.width + layout.padding);
    // The large piece holds the codes of any layout here at once (600 x 300 gives at most 360000
    // bytes), while pieces of 97 bytes part runs and scan lines at changing places.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{97}}) {
      for (const bool transparency : {false, true}) {
        ConversionSetup setup;
        setup.code_piece = piece;
        setup.transparency = transparency;
        const std::string what = std::to_string(layout.width) + " x " + std::to_string(layout.height) + " + " +
                                 std::to_string(layout.padding) + ", piece " + std::to_string(piece) +
                                 (transparency ? ", transparent" : "");
        ExpectSameOutcome(file, setup, what);
        // Cut short: in the middle of the last strip, and in the first.
        for (const std::size_t keep : {file.size() - 800, std::size_t{200}}) {
          // For a file under 800 bytes the subtraction above wraps to a huge number, which the
          // first test drops. The second keeps at least one byte after the 128-byte PCX header, so
          // that the cut falls behind it.
          if (keep >= file.size() || keep < 129) continue;
          ExpectSameOutcome(ByteList(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)), setup,
                            what + ", cut to " + std::to_string(keep));
        }
      }
    }
  }
}

// Every kind of PCX picture that is read, and the 24-bit kind that is refused.
TEST(StreamedConversion, EveryKindOfPcxGivesWhatTheWholePictureGives) {
  const auto fields = [](int bits, int planes, int width, int height, int encoding = 1) {
    fixtures::PcxFields f;
    f.bits = static_cast<std::uint8_t>(bits);
    f.planes = static_cast<std::uint8_t>(planes);
    f.xmin = 3;  // an origin other than 0
    // PCX bounds are inclusive: a width of 301 gives xmin 3 and xmax 303, so a reader that takes
    // xmax for the width goes wrong here.
    f.xmax = static_cast<std::uint16_t>(3 + width - 1);
    f.ymax = static_cast<std::uint16_t>(height - 1);
    f.encoding = static_cast<std::uint8_t>(encoding);
    // Rounds the bits of one row up to whole 16-bit words, then counts bytes: 77 pixels of 4 bits
    // are 308 bits, 20 words, 40 bytes; 130 pixels of 1 bit take 18 bytes.
    f.bytes_per_line = static_cast<std::uint16_t>((width * bits + 15) / 16 * 2);  // padded to even, as editors do
    return f;
  };
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(8);
  ByteList data(40000);
  // About a third of the bytes are forced to 0xC0 to 0xC7, which are runs of 0 to 7, so
  // zero-length runs and runs across line ends turn up often. The data is not made to fit any
  // picture; both paths merely have to treat it alike.
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xC0 | (random() % 8) : random());
  const std::pair<const char*, fixtures::PcxFields> kinds[] = {
      {"8-bit", fields(8, 1, 301, 40)},          {"8-bit uncompressed", fields(8, 1, 301, 40, 0)},
      {"4-bit", fields(4, 1, 77, 30)},           {"1-bit", fields(1, 1, 130, 20)},
      {"1 bit x 4 planes", fields(1, 4, 50, 9)}, {"24-bit", fields(8, 3, 20, 5)},
  };
  for (const auto& [what, kind] : kinds) {
    ConversionSetup setup;
    setup.code_piece = 61;
    ExpectSameOutcome(fixtures::BuildPcx(kind, data), setup, what);
    // For the uncompressed kind 300 bytes do not even fill the first scan line of 302.
    ExpectSameOutcome(fixtures::BuildPcx(kind, ByteList(data.begin(), data.begin() + 300)), setup,
                      std::string(what) + ", cut short");
  }
}

// PNG pictures of the kinds read as a stream, their transparent entries
// (fully and partly transparent, used and unused), cut and damaged files.
TEST(StreamedConversion, PngToDc6GivesWhatTheWholePictureGives) {
  const int width = 300;
  const int height = 270;
  std::vector<std::uint16_t> indices(static_cast<std::size_t>(width) * height);
  std::vector<std::uint16_t> grey(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // Indices 0 to 199 in runs of seven pixels, so entries 200 to 255 of the palette stay unused;
    // the grey samples below cover all sixteen 4-bit values.
    indices[i] = static_cast<std::uint16_t>((i / 7) % 200);
    grey[i] = static_cast<std::uint16_t>((i / 3) % 16);
  }
  fixtures::ByteList palette(768);
  // Entry n gets the colour (n, n, n): bytes 597 to 599 are all 199. No two entries share a
  // colour.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i / 3);
  // The 199 values reach entries 0 to 198. Entry 199, also used by pixels, has none and counts as
  // opaque by the PNG standard.
  fixtures::ByteList partly_used(199, 255);  // entry 198 is used by pixels and half transparent
  partly_used[3] = 0;
  partly_used[198] = 128;
  const std::pair<const char*, fixtures::ByteList> files[] = {
      {"opaque", fixtures::BuildPng({width, height, 3, 8, false, indices, palette, {}}, {fixtures::kCycleFilters, 5000, {}})},
      {"clear entries", fixtures::BuildPng({width, height, 3, 8, false, indices, palette, {255, 0, 255, 0}})},
      {"a used, partly transparent entry", fixtures::BuildPng({width, height, 3, 8, false, indices, palette, partly_used})},
      {"an unused, partly transparent entry", fixtures::BuildPng({width, height, 3, 8, false, indices, palette, fixtures::ByteList(256, 255)})},
      {"4-bit grey with a key", fixtures::BuildPng({width, height, 0, 4, false, grey, {}, {0, 9}})},
  };
  for (const auto& [what, file] : files) {
    // Here -1 means a run without transparency, 3 is an index that pixels use, and 300 lies beyond
    // any 8-bit index.
    for (const int transcol : {-1, 3, 300}) {
      ConversionSetup setup;
      setup.transparency = transcol >= 0;
      setup.transcol = std::max(transcol, 0);
      const std::string how = std::string(what) + ", transcol " + std::to_string(transcol);
      ExpectSameOutcome(file, setup, how);
      // Cut in the image data, and a byte of it changed.
      fixtures::ByteList cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 4));
      ExpectSameOutcome(cut, setup, how + ", cut");
      fixtures::ByteList damaged = file;
      // Flipping a bit is sure to change the byte, whereas storing a fixed value could happen to
      // leave it as it was.
      damaged[damaged.size() / 2] ^= 0x10;
      ExpectSameOutcome(damaged, setup, how + ", damaged");
    }
  }
}

// An output that fails leaves no file, and the lines are those of the whole
// picture path: an error in the input, found after the failure, is the one reported.
TEST(StreamedConversion, FailedOutputsReportWhatTheWholePictureReports) {
  const ImageBuffer picture = fixtures::PatternPicture(700, 600, 4);
  const ByteList file = RunLengthPcx(picture, 700);
  // The input breaks off only near its end, so an output that fails early has already failed when
  // the streamed path meets the input error.
  const ByteList cut(file.begin(), file.end() - 2000);
  for (const ByteList* input : {&file, &cut}) {
    for (const std::int64_t fail_after : {std::int64_t{0}, std::int64_t{5000}, std::int64_t{300000}}) {
      ConversionSetup setup;
      setup.fail_after = fail_after;
      ExpectSameOutcome(*input, setup, "fails after " + std::to_string(fail_after));
      // Switches the write failure off again, so that the failure to create the output is tested
      // by itself.
      setup.fail_after = -1;
      setup.fail_create = true;
      ExpectSameOutcome(*input, setup, "fails to create");
    }
  }
  ConversionSetup long_name;
  long_name.input_name = std::string(3000, 'a') + ".pcx";
  // This run has two things to report, the name and the cut input, so it also fixes which of them
  // appears and in what order.
  ExpectSameOutcome(cut, long_name, "name too long, input cut short");
  ExpectSameOutcome(file, long_name, "name too long");
}

// The DC6 file of one block per entry: width, height, offsets and a stream.
Dc6TestBlock Block(int width, int height, ByteList stream, int offset = 0) {
  Dc6TestBlock block;
  block.width = width;
  block.height = height;
  // Sets the horizontal offset only. That is enough for a frame set: one non-zero offset in any
  // block makes GetFileInfoDC6 set has_offsets for the whole file.
  block.offset_x = offset;
  block.stream = std::move(stream);
  return block;
}

// A stream of `height` rows of `width` literal pixels of one value.
ByteList FilledRows(int width, int height, std::uint8_t value) {
  ByteList stream;
  for (int r = 0; r < height; ++r) {
    // A literal code holds at most 127, since its top bit marks a transparent run: a row of 256
    // becomes 127, 127 and 2, and then the end-of-row code 0x80.
    for (int left = width; left > 0; left -= 127) {
      const int count = std::min(left, 127);
      stream.push_back(static_cast<std::uint8_t>(count));
      stream.insert(stream.end(), static_cast<std::size_t>(count), value);
    }
    stream.push_back(0x80);
  }
  return stream;
}

TEST(StreamedConversion, Dc6ToPicturesGivesWhatTheWholePictureGives) {
  std::vector<std::pair<std::string, ByteList>> files;
  for (const auto& [width, height] : {std::pair{300, 600}, {512, 512}, {1, 1}, {257, 255}, {600, 300}}) {
    ConversionState state;
    state.transparency = true;
    const ImageBuffer picture = fixtures::PatternPicture(width, height, 5);
    MemorySink sink;
    std::FILE* quiet = platform::OpenNullStream();
    state.console = quiet;
    WriteDC6(state, sink, picture);
    std::fclose(quiet);
    files.emplace_back("written from " + std::to_string(width) + " x " + std::to_string(height),
                       ByteList(sink.Contents().begin(), sink.Contents().end()));
  }
  files.emplace_back("rows of one narrow tile each",
                     BuildDc6({Block(50, 10, FilledRows(50, 10, 1)), Block(60, 20, FilledRows(60, 20, 2)),
                               Block(70, 30, FilledRows(70, 30, 3))}));
  files.emplace_back("a row wider than the last one is clipped",
                     BuildDc6({Block(256, 4, FilledRows(256, 4, 1)), Block(100, 4, FilledRows(100, 4, 2)),
                               Block(40, 3, FilledRows(40, 3, 3))}));
  files.emplace_back("lower blocks in a row, and rows the stream leaves short",
                     BuildDc6({Block(256, 8, FilledRows(256, 8, 1)), Block(9, 3, {0x02, 7, 8, 0x80}),
                               Block(20, 2, {})}));
  files.emplace_back("a block taller than the first of its row reaches into the row above",
                     BuildDc6({Block(40, 4, FilledRows(40, 4, 1)), Block(256, 2, FilledRows(256, 2, 2)),
                               Block(30, 5, FilledRows(30, 5, 3))}));
  files.emplace_back("a block one row taller than the first of its row",
                     BuildDc6({Block(40, 4, FilledRows(40, 4, 1)), Block(256, 2, FilledRows(256, 2, 2)),
                               Block(30, 3, FilledRows(30, 3, 3))}));
  files.emplace_back("notices: overruns, zero codes, the block-end test",
                     BuildDc6({Block(4, 3, {0x06, 1, 2, 3, 4, 5, 6, 0x80, 0x00, 0x85, 0x80, 0xEE, 0xEE, 0xEE, 0x01, 9}),
                               Block(4, 2, {0x7F, 1})}));
  files.emplace_back("a frame set", BuildDc6({Block(10, 20, FilledRows(10, 20, 4), 1), Block(30, 40, {0x83, 0x01, 9}),
                                              Block(0, 0, {})}));
  files.emplace_back("a frame set with an empty frame", BuildDc6({Block(0, 5, {}, 3)}));
  for (const auto& [what, file] : files) {
    for (const int transcol : {0, 300}) {
      for (const bool png : {false, true}) {
        ConversionSetup setup;
        setup.input_name = "art.dc6";
        setup.transparency = true;
        setup.transcol = transcol;
        setup.picture_format = png ? "png" : "pcx";
        const std::string how = what + (png ? ", PNG" : ", PCX") + ", transcol " + std::to_string(transcol);
        ExpectSameOutcome(file, setup, how);
        setup.fail_after = 1000;
        ExpectSameOutcome(file, setup, how + ", output fails");
      }
    }
  }
}

// Each input is read from its file once: the DC6 block headers, read before
// the blocks, and the palette at a PCX file's end are read aside, and image
// data asked for again from where its decoder stopped is not read again.
// The files are several times the input window, in blocks and chunks of many kinds.
TEST(StreamedConversion, ReadsEachByteOfItsInputOnce) {
  const ImageBuffer picture = fixtures::NaturalPicture(4800, 3000);
  const auto list = [](const Bytes& bytes) { return ByteList(bytes.begin(), bytes.end()); };
  std::map<std::string, ByteList> inputs;
  inputs["art.pcx"] = fixtures::RunLengthPcx(picture);
  ConversionSetup to_dc6;
  inputs["art.dc6"] = list(testing::ConvertWholePicture(inputs["art.pcx"], to_dc6).files.at("art.dc6"));
  ConversionSetup to_png;
  to_png.input_name = "art.dc6";
  to_png.picture_format = "png";
  inputs["art.png"] = list(testing::ConvertWholePicture(inputs["art.dc6"], to_png).files.at("art.png"));

  testing::ScratchFolder folder;
  for (const auto& [name, bytes] : inputs) {
    ASSERT_GT(bytes.size(), 2 * FileWindow::kWindow) << name;
    folder.Write(name, bytes);
    ConversionSetup setup;
    setup.input_name = name;
    std::uint64_t bytes_read = 0;
    const testing::ConversionOutcome outcome = testing::ConvertFileStreamed(folder / name, setup, bytes_read);
    EXPECT_EQ(outcome.console.find("rror"), std::string::npos) << name << ": " << outcome.console;
    EXPECT_GE(bytes_read, bytes.size()) << name;
    // The headers of DC6 blocks and a PCX palette are all that may be read twice.
    EXPECT_LE(bytes_read, bytes.size() + bytes.size() / 100) << name;
  }
}

}  // namespace
}  // namespace tilecast
