// Palette files as users have them, recognised by their content: the raw
// 768-byte table, a PCX or PNG picture's palette, a GIMP or a JASC palette.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

enum class PaletteFileKind {
  kRaw,   // exactly 768 bytes: 256 entries of blue, green, red
  kPcx,   // a PCX picture: the 256-colour block at its end
  kPng,   // a PNG picture: its PLTE chunk
  kGimp,  // text beginning "GIMP Palette"
  kJasc,  // text beginning "JASC-PAL"
  kUnknown,
};

// Which kind of palette file this is, by content alone.
PaletteFileKind RecognisePaletteFile(ByteView file);

// The palette the file holds, in stored order (blue, green, red, as the raw
// file and the built-in table are), so that the one swap of the active
// palette makes it right whatever the kind. Entries the file lacks are black.
// Ends the run with "Invalid palette file\n" and a line saying what was found
// when the file holds no palette that can be used.
Palette DecodePaletteFile(ByteView file);

// Loads the -pal file and makes its palette the active one, in stored order.
// "Palette file not found %s\n" and the reason when it cannot be loaded;
// "Invalid palette file\n" and what was found when it holds no palette.
void LoadPalette(ConversionState& state, const std::string& file_name);

}  // namespace tilecast
