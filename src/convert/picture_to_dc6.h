// Pictures to DC6: the picture-to-DC6 direction, whole or a strip at a time.
#pragma once

#include <cstddef>

#include "common/byte_source.h"
#include "common/picture_source.h"
#include "common/state.h"
#include "picture/input_picture.h"

namespace tilecast {

// ReadPictureFile of state.input_data, its size tested against the run's
// limits and DC6's on the header; sets image_width and image_height.
InputPicture ReadInputPicture(ConversionState& state);

// The picture-to-DC6 direction on the loaded input (PCX or PNG): decodes the whole picture and writes name.dc6.
void ConvertLoadedPictureToDc6(ConversionState& state);
// The same on the picture read through `source`, which need not be loaded first.
void ConvertWholePictureToDc6(ConversionState& state, ByteSource& source);

// The same from a picture read a strip at a time: the same file and the same
// lines, errors included, with only one strip of 256 rows in memory. For
// indexed pictures whose DC6 size the header settles (Dc6SizeSettledByHeader).
void ConvertPictureStripsToDc6(ConversionState& state, PictureSource& source);

// The picture-to-DC6 direction for a file read through `input`: streamed where
// ConvertPictureStripsToDc6 can take the picture, else loaded and converted whole.
// `piece` is the pixel data read at a time (tests cut it finer).
void StreamPictureToDc6(ConversionState& state, ByteSource& input, std::size_t piece = std::size_t{1} << 20);

}  // namespace tilecast
