// The palette every written PCX file carries: the built-in table or one
// loaded with -pal, stored blue-green-red and swapped once to red-green-blue.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The built-in table, in stored (blue, green, red) order.
const Palette& DefaultPalette();

// Exchanges the first and third byte of every entry of the active palette.
void SwapPalette(ConversionState& state);

}  // namespace tilecast
