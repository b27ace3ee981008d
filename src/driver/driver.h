// The run of the program: options, palette, input, and the choice of direction.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The index of the first argument from 1 on that equals `word`, letters
// compared without regard to case; 0 when none does.
int FindArg(const ConversionState& state, const char* word);

// Reads a signed decimal number as atoi does (blanks, one sign, digits up to
// the first other character; no digits reads as 0), saturating at the int limits.
int ReadTranscol(const std::string& text);

// The PCX-to-DC6 direction: decodes the loaded PCX input and writes name.dc6.
void ConvertPcxToDc6(ConversionState& state);

// The DC6-to-PCX direction: a frame set or one joined picture.
void ConvertDc6ToPcx(ConversionState& state);

// The whole run; returns the exit status. Errors leave as FatalErrorReport.
int RunTilecast(ConversionState& state, int argc, const char* const* argv);

}  // namespace tilecast
