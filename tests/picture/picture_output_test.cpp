// Every output picture format in the table: its writers put the file in the
// run's output folder, its files read back as the pixels written, its row
// writer writes what its whole-picture writer writes, and sizes past its
// limit are refused in its own name.
#include "picture/picture_output.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/fatal_error.h"
#include "fixtures/pictures.h"
#include "picture/input_picture.h"

namespace tilecast {
namespace {

// The state keeps a pointer to the folder, so the folder must outlive it. The colours are distinct
// because a format that stores colours could not give back the right index if two entries were
// equal.
ConversionState StateFor(const PictureFormat& format, MemoryFolder& folder) {
  ConversionState state;
  state.palette = fixtures::DistinctColours();
  state.picture_format = format.extension;
  state.output_folder = &folder;
  return state;
}

TEST(PictureFormats, PcxComesFirstAndEveryExtensionOnce) {
  ASSERT_FALSE(PictureFormats().empty());
  EXPECT_STREQ(PictureFormats().front().extension, "pcx");
  // A state that nobody has set a format on must agree with the head of the table.
  EXPECT_EQ(ConversionState().picture_format, "pcx");
  std::set<std::string> seen;
  for (const PictureFormat& format : PictureFormats()) EXPECT_TRUE(seen.insert(format.extension).second);
}

TEST(PictureFormats, EachWritesIntoTheOutputFolderWhatReadsBack) {
  const ImageBuffer picture = fixtures::PatternPicture(37, 5, 11);
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(format.extension);
    MemoryFolder folder;
    ConversionState state = StateFor(format, folder);
    EXPECT_STREQ(PictureExtension(state), format.extension);
    const std::string kept = std::string("kept.") + format.extension;
    const std::string used_up = std::string("used.") + format.extension;
    WritePicture(state, kept, picture);
    // The first call passes a picture that is kept, the second a temporary that the writer may use
    // up. Both must give the same bytes, and the kept picture is still needed for the comparison
    // below.
    WritePicture(state, used_up, ImageBuffer(picture));
    ASSERT_EQ(folder.Files().size(), 2u);
    EXPECT_EQ(folder.Files().at(kept), folder.Files().at(used_up));

    // The reading state gets the palette but not the format, and the call passes no file name, so
    // the reader has to tell the kind of picture from the bytes.
    ConversionState reading;
    reading.palette = state.palette;
    const InputPicture back = ReadPictureFile(reading, folder.Files().at(kept), nullptr);
    EXPECT_EQ(back.picture.width, picture.width);
    EXPECT_EQ(back.picture.height, picture.height);
    EXPECT_EQ(back.picture.pixels, picture.pixels);
  }
}

TEST(PictureFormats, RowWritersWriteWhatTheWholePictureWriterWrites) {
  const ImageBuffer picture = fixtures::PatternPicture(300, 7, 3);
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(format.extension);
    MemoryFolder folder;
    ConversionState state = StateFor(format, folder);
    WritePicture(state, "whole", picture);
    MemorySink rows;
    // -1 means no transparent index, which matches the whole-picture writer as long as the state's
    // transparency is left off.
    const std::unique_ptr<FormatRowWriter> writer =
        format.open_rows(rows, picture.width, picture.height, {state.palette, -1});
    // The rows arrive in two uneven parts, 4 and then 3, so a writer that loses its place between
    // calls is caught. The first call passes the view of all 7 rows and must stop at its row
    // count; the second starts 4 x 300 = 1200 bytes in.
    writer->TakeRows(picture.pixels, 4, picture.width);
    writer->TakeRows(ByteView(picture.pixels).subspan(4 * 300), 3, picture.width);
    // The file is complete only after this call, so the contents are read afterwards.
    writer->Finish();
    EXPECT_EQ(rows.Contents(), folder.Files().at("whole"));
    const std::uint64_t most = format.max_file_size(picture.width, picture.height);
    // A maximum of 0 is taken as no bound given, so there is nothing to compare.
    if (most != 0) {
      EXPECT_LE(rows.Contents().size(), most);
    }
  }
}

TEST(PictureFormats, SizesPastTheLimitAreRefusedInTheFormatsName) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(format.extension);
    MemoryFolder folder;
    const ConversionState state = StateFor(format, folder);
    // Width is tried at the limit and one past it here; the height is tried past it in the
    // exception case below.
    EXPECT_TRUE(PictureSizeFits(state, format.max_side, 1));
    EXPECT_FALSE(PictureSizeFits(state, format.max_side + 1, 1));
    // A picture with just one side empty does not fit, unlike one of 0 x 0.
    EXPECT_FALSE(PictureSizeFits(state, 1, 0));
    // An empty picture is written as one pixel, so its size is never refused.
    EXPECT_NO_THROW(CheckPictureSize(state, 0, 0));
    EXPECT_NO_THROW(CheckPictureSize(state, format.max_side, format.max_side));
    try {
      CheckPictureSize(state, 1, format.max_side + 1);
      ADD_FAILURE() << "a picture past the limit passed";
    } catch (const FatalErrorReport& error) {
      EXPECT_EQ(std::string(error.what()),
                "Picture too large for " + std::string(format.extension) + ": 1 x " +
                    std::to_string(format.max_side + 1) + "\n");
    }
  }
}

TEST(TransparentIndex, IsTheFillIndexUnderTranscol) {
  const struct {
    bool transparency;
    int transcol;
    // The index is the low eight bits of transcol: 300 - 256 gives 44, and -1 gives 255. With
    // transparency off the result is -1, whatever transcol holds.
    int index;
  } cases[] = {{false, 5, -1}, {true, 0, 0}, {true, 255, 255}, {true, 300, 44}, {true, -1, 255}};
  for (const auto& c : cases) {
    ConversionState state;
    state.transparency = c.transparency;
    state.transcol = c.transcol;
    EXPECT_EQ(TransparentIndex(state), c.index) << c.transparency << " " << c.transcol;
  }
}

}  // namespace
}  // namespace tilecast
