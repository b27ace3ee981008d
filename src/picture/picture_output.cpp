#include "picture/picture_output.h"

#include <algorithm>
#include <utility>

#include "pcx/pcx.h"
#include "png/png.h"
#include "png/png_format.h"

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
             TransparentIndex(state));
  else
    WritePCX(file_name, picture.pixels, picture.width, picture.height, picture.width, state.palette,
             state.output_folder);
}

void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture) {
  if (state.write_png)
    WritePNG(file_name, std::move(picture), state.palette, TransparentIndex(state));
  else
    WritePicture(state, file_name, static_cast<const ImageBuffer&>(picture));
}

void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index) {
  if (state.write_png)
    WritePNG(file_name, std::move(picture), state.palette, transparent_index);
  else
    WritePicture(state, file_name, static_cast<const ImageBuffer&>(picture));
}

}  // namespace tilecast
