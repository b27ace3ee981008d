// The palette every written PCX file carries: the built-in table or a
// palette file, stored blue-green-red and swapped once to red-green-blue.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The built-in table, in stored (blue, green, red) order.
const Palette& DefaultPalette();

// Loads a palette file of any kind DecodePaletteFile knows and makes it the
// active palette. "Palette file not found %s\n" when it cannot be loaded,
// "Invalid palette file\n" and what was found when it holds no palette.
void LoadPalette(ConversionState& state, const std::string& file_name);

// Exchanges the first and third byte of every entry of the active palette.
void SwapPalette(ConversionState& state);

}  // namespace tilecast
