/*
 * Sends a finished picture, or one that arrives in strips of rows, to the writer of the format the
 * run has chosen. Requests look up the run's entry in one constant table and call through its
 * function pointers, so the differences between PCX and PNG stay in the table and in the small
 * adapters above it. A whole picture is written in a single call. Strips go through an adapter
 * made by open_rows, which takes the rows in order and then one Finish.
 */
#include "picture/picture_output.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "pcx/pcx.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_writer.h"

namespace tilecast {
namespace {

// Keeps the palette by reference and hands it over only in Finish, after the last row. The palette
// must therefore outlive this object, which PictureRowWriter ensures with its own copy.
class PcxRows final : public FormatRowWriter {
 public:
  PcxRows(OutputSink& stream, int width, int height, const Palette& palette)
      : writer_(stream, width, height), palette_(palette) {}
  void TakeRows(ByteView pixels, int rows, int stride) override { writer_.TakeRows(pixels, rows, stride); }
  void Finish() override { writer_.Finish(palette_); }

 private:
  PcxRowWriter writer_;
  const Palette& palette_;
};

// Unlike PcxRows, this passes on the palette and the transparent index when it is built, so Finish
// has nothing left to supply.
class PngRows final : public FormatRowWriter {
 public:
  PngRows(OutputSink& stream, int width, int height, const PictureColours& colours)
      : writer_(stream, width, height, colours.palette, colours.transparent_index) {}
  void TakeRows(ByteView pixels, int rows, int stride) override { writer_.TakeRows(pixels, rows, stride); }
  void Finish() override { writer_.Finish(); }

 private:
  PngStreamWriter writer_;
};

void WritePcxFile(OutputFolder* folder, const std::string& file_name, ByteView pixels, int width, int height,
                  int stride, const PictureColours& colours) {
  // PCX has no transparency to mark.
  WritePCX(file_name, pixels, width, height, stride, colours.palette, folder);
}

void WritePngFile(OutputFolder* folder, const std::string& file_name, ByteView pixels, int width, int height,
                  int stride, const PictureColours& colours) {
  WritePNG(file_name, pixels, width, height, stride, colours.palette, colours.transparent_index, folder);
}

// OutputPictureFormat takes the first entry whose extension equals state.picture_format, so no two
// entries may share one. PictureFormats hands out the same table, so PCX has to stay first.
constexpr PictureFormat kFormats[] = {
    {.extension = "pcx",
     .max_side = kMaxPcxSide,
     .check_size = CheckPcxSize,
     .write = WritePcxFile,
     .write_owned =
         [](OutputFolder* folder, const std::string& file_name, ImageBuffer&& picture, const PictureColours& colours) {
           // The picture is only read here, not used up. Its rows are packed, so the width serves
           // as the stride.
           WritePcxFile(folder, file_name, picture.pixels, picture.width, picture.height, picture.width, colours);
         },
     .max_file_size = MaxPcxFileSize,
     .open_rows = [](OutputSink& stream, int width, int height,
                     const PictureColours& colours) -> std::unique_ptr<FormatRowWriter> {
       return std::make_unique<PcxRows>(stream, width, height, colours.palette);
     }},
    {.extension = "png",
     .max_side = png::kMaxSide,
     // An empty picture goes out as one pixel, which PNG holds.
     .check_size =
         [](std::int64_t width, std::int64_t height) {
           // A size of 0 by 40 is tested as 1 by 40.
           CheckPngSize(std::max<std::int64_t>(width, 1), std::max<std::int64_t>(height, 1));
         },
     .write = WritePngFile,
     .write_owned =
         [](OutputFolder* folder, const std::string& file_name, ImageBuffer&& picture, const PictureColours& colours) {
           WritePNG(file_name, std::move(picture), colours.palette, colours.transparent_index, folder);
         },
     // The compressed size shows only at the end: its space is not reserved.
     .max_file_size = [](int, int) -> std::uint64_t { return 0; },
     .open_rows = [](OutputSink& stream, int width, int height,
                     const PictureColours& colours) -> std::unique_ptr<FormatRowWriter> {
       return std::make_unique<PngRows>(stream, width, height, colours);
     }},
};

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

// The reference points into the constant table, so it stays valid after the call. A name that
// matches no entry throws instead of falling back to PCX.
const PictureFormat& OutputPictureFormat(const RunSettings& state) {
  for (const PictureFormat& format : kFormats)
    if (state.picture_format == format.extension) return format;
  // The options store only names from the table.
  throw std::logic_error("OutputPictureFormat: no format " + state.picture_format);
}

const char* PictureExtension(const RunSettings& state) { return OutputPictureFormat(state).extension; }

void CheckPictureSize(const RunSettings& state, std::int64_t width, std::int64_t height) {
  OutputPictureFormat(state).check_size(width, height);
}

// Answers with a bool where CheckPictureSize refuses. The two differ on empty pictures: 0 by 10 is
// false here, while PNG's check_size raises the 0 to 1 first.
bool PictureSizeFits(const RunSettings& state, std::int64_t width, std::int64_t height) {
  const std::int64_t side = OutputPictureFormat(state).max_side;
  return width >= 1 && height >= 1 && width <= side && height <= side;
}

// Editors show the transparent colour as transparent; the index is the fill's.
int TransparentIndex(const RunSettings& state) { return state.transparency ? FillIndex(state) : -1; }

void WritePicture(const RunSettings& state, const std::string& file_name, const ImageBuffer& picture) {
  OutputPictureFormat(state).write(state.output_folder, file_name, picture.pixels, picture.width, picture.height,
                                   picture.width, {state.palette, TransparentIndex(state)});
}

void WritePicture(const RunSettings& state, const std::string& file_name, ImageBuffer&& picture) {
  WritePicture(state, file_name, std::move(picture), TransparentIndex(state));
}

// The overload without an index also ends here, after taking it from TransparentIndex. This one
// uses the caller's index as given, and -1 marks nothing.
void WritePicture(const RunSettings& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index) {
  OutputPictureFormat(state).write_owned(state.output_folder, file_name, std::move(picture),
                                         {state.palette, transparent_index});
}

// palette_ is declared before rows_, so the copy is complete when open_rows receives a reference
// to it. PcxRows keeps that reference until Finish, so this object must stay where it was built
// until then.
PictureRowWriter::PictureRowWriter(const RunSettings& state, OutputSink& out, int width, int height)
    : palette_(state.palette),
      rows_(OutputPictureFormat(state).open_rows(out, width, height, {palette_, TransparentIndex(state)})) {}

std::uint64_t PictureRowWriter::MaxFileSize(const RunSettings& state, int width, int height) {
  return OutputPictureFormat(state).max_file_size(width, height);
}

}  // namespace tilecast
