// Whole-picture reading on top of a PictureSource, for the DC6 writer, which
// takes the picture whole.
#pragma once

#include "common/picture_source.h"

namespace tilecast {

// Every row of an indexed source in one picture, read in strips.
// "Not enough memory\n" when the picture cannot be had.
ImageBuffer ReadWholePicture(PictureSource& source);

}  // namespace tilecast
