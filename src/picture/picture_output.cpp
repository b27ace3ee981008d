#include "picture/picture_output.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "pcx/pcx.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_writer.h"

namespace tilecast {

const char* PictureExtension(const ConversionState& state) { return state.write_png ? "png" : "pcx"; }

void CheckPictureSize(const ConversionState& state, std::int64_t width, std::int64_t height) {
  // An empty picture goes out as one pixel of the fill colour, which either format holds.
  if (state.write_png)
    CheckPngSize(std::max<std::int64_t>(width, 1), std::max<std::int64_t>(height, 1));
  else
    CheckPcxSize(width, height);
}

bool PictureSizeFits(const ConversionState& state, std::int64_t width, std::int64_t height) {
  const std::int64_t side = state.write_png ? png::kMaxSide : kMaxPcxSide;
  return width >= 1 && height >= 1 && width <= side && height <= side;
}

namespace {

// Editors show the transparent colour as transparent; without -transcol no index is.
// The index is the fill's, the low 8 bits of transcol.
int TransparentIndex(const ConversionState& state) { return state.transparency ? FillIndex(state) : -1; }

}  // namespace

void WritePicture(const ConversionState& state, const std::string& file_name, const ImageBuffer& picture) {
  if (state.write_png)
    WritePNG(file_name, picture.pixels, picture.width, picture.height, picture.width, state.palette,
             TransparentIndex(state), state.output_folder);
  else
    WritePCX(file_name, picture.pixels, picture.width, picture.height, picture.width, state.palette,
             state.output_folder);
}

void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture) {
  if (state.write_png)
    WritePNG(file_name, std::move(picture), state.palette, TransparentIndex(state), state.output_folder);
  else
    WritePicture(state, file_name, static_cast<const ImageBuffer&>(picture));
}

void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index) {
  if (state.write_png)
    WritePNG(file_name, std::move(picture), state.palette, transparent_index, state.output_folder);
  else
    WritePicture(state, file_name, static_cast<const ImageBuffer&>(picture));
}

// One of the two is made, as the state's format asks.
struct PictureRowWriter::Writers {
  std::optional<PcxRowWriter> pcx;
  std::optional<PngStreamWriter> png;
  Palette palette;
};

PictureRowWriter::PictureRowWriter(const ConversionState& state, OutputSink& out, int width, int height)
    : writers_(std::make_unique<Writers>()) {
  writers_->palette = state.palette;
  if (state.write_png)
    writers_->png.emplace(out, width, height, state.palette, TransparentIndex(state));
  else
    writers_->pcx.emplace(out, width, height);
}

PictureRowWriter::~PictureRowWriter() = default;

void PictureRowWriter::TakeRows(ByteView pixels, int rows, int stride) {
  if (writers_->png)
    writers_->png->TakeRows(pixels, rows, stride);
  else
    writers_->pcx->TakeRows(pixels, rows, stride);
}

void PictureRowWriter::Finish() {
  if (writers_->png)
    writers_->png->Finish();
  else
    writers_->pcx->Finish(writers_->palette);
}

std::uint64_t PictureRowWriter::MaxFileSize(const ConversionState& state, int width, int height) {
  // A PNG's compressed size shows only at the end; its space is not reserved.
  return state.write_png ? 0 : MaxPcxFileSize(width, height);
}

}  // namespace tilecast
