// Pictures to DC6: the picture-to-DC6 direction, whole or a strip at a time.
#pragma once

#include <cstddef>
#include <string>

#include "common/byte_source.h"
#include "common/conversion_path.h"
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

// The same on a picture opened already.
void ConvertWholePictureToDc6(const RunSettings& state, const std::string& input_name, OpenedPicture& opened);

// How a picture goes to DC6, chosen from its header before any pixel is
// decoded: streamed where ConvertPictureStripsToDc6 can take it, else whole
// (a PCX file, and a PNG that libspng reads, loaded whole first); `path` says
// which, and why.
struct PictureToDc6Plan {
  OpenedPicture picture;
  bool streamed = false;
  ConversionPath path;
};
// `piece` is the pixel data read at a time (tests cut it finer).
PictureToDc6Plan PlanPictureToDc6(const RunSettings& state, ByteSource& input, std::size_t piece = std::size_t{1} << 20);
// Converts the picture of `input` (the one planned) the way `plan` chose.
void ConvertPictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& input,
                         PictureToDc6Plan plan);

// Both: the picture-to-DC6 direction for a file read through `input`.
void StreamPictureToDc6(const RunSettings& state, const std::string& input_name, ByteSource& input,
                        std::size_t piece = std::size_t{1} << 20);

}  // namespace tilecast
