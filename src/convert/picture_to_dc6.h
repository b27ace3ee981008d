// Pictures to DC6: the picture-to-DC6 direction, whole or a strip at a time.
#pragma once

#include <cstddef>
#include <string>

#include "common/byte_source.h"
#include "common/picture_source.h"
#include "common/state.h"
#include "picture/input_picture.h"

namespace tilecast {

// ReadPictureFile of the loaded input `file`, its size tested against the
// run's limits and DC6's on the header.
InputPicture ReadInputPicture(const RunSettings& state, ByteView file);

// The picture-to-DC6 direction on the loaded input `file` (PCX or PNG), named
// `input_name`: decodes the whole picture and writes name.dc6.
void ConvertLoadedPictureToDc6(const RunSettings& state, const std::string& input_name, ByteView file);
// The same on the picture read through `source`, which need not be loaded first.
void ConvertWholePictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& source);

// The same from a picture read a strip at a time: the same file and the same
// lines, errors included, with only one strip of 256 rows in memory. For
// indexed pictures whose DC6 size the header settles (Dc6SizeSettledByHeader).
void ConvertPictureStripsToDc6(const RunSettings& state, const std::string& input_name, PictureSource& source);

// The picture-to-DC6 direction for a file read through `input`: streamed where
// ConvertPictureStripsToDc6 can take the picture, else loaded and converted whole.
// `piece` is the pixel data read at a time (tests cut it finer).
void StreamPictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& input,
                        std::size_t piece = std::size_t{1} << 20);

}  // namespace tilecast
