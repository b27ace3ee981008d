// The picture a conversion to DC6 starts from: a PNG, recognised by its
// signature, or else a PCX file.
#pragma once

#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

// Every row of an indexed source into one picture.
// "Not enough memory\n" when the picture cannot be had.
ImageBuffer ReadWholePicture(PictureSource& source);

// Pixels of palette entries that are fully transparent become transparent
// runs: they are all given one index (transcol when -transcol names one,
// else the first such entry) and transparency is switched on. A pixel of an
// entry that is only partly transparent refuses the picture.
void StoreTransparentEntries(ConversionState& state, const PictureInfo& info, ImageBuffer& picture);

// Decodes state.input_data as a picture of indices and sets image_width and image_height.
ImageBuffer ReadInputPicture(ConversionState& state);

}  // namespace tilecast
