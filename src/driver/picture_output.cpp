/*
 * Passes a finished picture to the PNG or the PCX writer. The file extension, the size check and
 * the writing all follow state.write_png, so they agree as long as it does not change between the
 * calls.
 */
#include "driver/picture_output.h"

#include "pcx/pcx.h"
#include "png/png.h"

namespace tilecast {

const char* PictureExtension(const ConversionState& state) { return state.write_png ? "png" : "pcx"; }

void CheckPictureSize(const ConversionState& state, std::int64_t width, std::int64_t height) {
  if (state.write_png)
    CheckPngSize(width, height);
  else
    CheckPcxSize(width, height);
}

void WritePicture(const ConversionState& state, const std::string& file_name, const ImageBuffer& picture) {
  if (!state.write_png) {
    WritePCX(file_name, picture.pixels, picture.width, picture.height, picture.width, state.palette);
    return;
  }
  // Editors show the transparent colour as transparent; without -transcol no index is.
  const int transparent_index = state.transparency ? state.transcol : -1;
  // PNG alone is given a transparent index; -1 stands for none.
  WritePNG(file_name, picture.pixels, picture.width, picture.height, picture.width, state.palette,
           transparent_index);
}

}  // namespace tilecast
