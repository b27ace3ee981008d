// The run of the program: options, palette, input, and the choice of direction.
#pragma once

#include <string>

#include "common/byte_source.h"
#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

// The index of the first argument from 1 on that equals `word`, letters
// compared without regard to case; 0 when none does.
int FindArg(const ConversionState& state, const char* word);

// Reads a signed decimal number as atoi does (blanks, one sign, digits up to
// the first other character; no digits reads as 0), saturating at the int limits.
int ReadTranscol(const std::string& text);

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

// The whole run; returns the exit status. Errors leave as FatalErrorReport.
int RunTilecast(ConversionState& state, int argc, const char* const* argv);

}  // namespace tilecast
