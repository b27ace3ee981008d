// The one way a conversion writes a picture: PCX, or PNG when -png is given.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The ending of written pictures: "pcx", or "png" with -png.
const char* PictureExtension(const ConversionState& state);

// Refuses a picture size that the chosen format cannot describe.
void CheckPictureSize(const ConversionState& state, std::int64_t width, std::int64_t height);

// True when the chosen format can describe a picture of that size (1 or more each way).
bool PictureSizeFits(const ConversionState& state, std::int64_t width, std::int64_t height);

// Writes `picture` under `file_name` in the chosen format with the active
// palette; a PNG marks transcol fully transparent when -transcol is given.
void WritePicture(const ConversionState& state, const std::string& file_name, const ImageBuffer& picture);

// The same for a picture that is no longer needed, which a PNG writer may use
// up in place of a copy.
void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture);

// The same for a picture that carries its own transparent index (a sprite
// sheet): a PNG marks `transparent_index` (0..255) fully transparent whatever
// -transcol says. PCX has no transparency to mark.
void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index);

}  // namespace tilecast
