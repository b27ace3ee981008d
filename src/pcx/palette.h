// The palette every written PCX file carries: the built-in table or one
// loaded with -pal, held red-green-blue.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The built-in table, red-green-blue (it is stored blue-green-red).
const Palette& DefaultPalette();

}  // namespace tilecast
