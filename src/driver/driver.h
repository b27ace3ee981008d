// The run of the program: options, palette, then each input in the direction
// its name chooses.
#pragma once

#include "common/byte_source.h"
#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

// The PCX-to-DC6 direction on the loaded input: decodes the whole PCX picture and writes name.dc6.
void ConvertPcxToDc6(ConversionState& state);

// The same from a picture read a strip at a time: the same file and the same
// lines, errors included, with only one strip of 256 rows in memory. For
// indexed pictures whose DC6 size the header settles (Dc6SizeSettledByHeader).
void ConvertPictureToDc6(ConversionState& state, PictureSource& source);

// The PCX-to-DC6 direction for a file read through `input`: streamed where
// ConvertPictureToDc6 can take the picture, else loaded and converted whole.
// `piece` is the pixel data read at a time (tests cut it finer).
void StreamPcxToDc6(ConversionState& state, ByteSource& input, std::size_t piece = std::size_t{1} << 20);

// The DC6-to-PCX direction on the loaded input: a frame set or one joined picture.
void ConvertDc6ToPcx(ConversionState& state);

// The whole run; returns the exit status: 0 when every input converted.
// An error in one input is reported and the run goes on with the next; errors
// before the first input (refusals, the palette) leave as FatalErrorReport.
int RunTilecast(ConversionState& state, int argc, const char* const* argv);

}  // namespace tilecast
