// The two sprite conversions at the edge: files read, checked whole, then written.
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The -sheet direction: NAME.dc6 to NAME.pcx (NAME.png with -png) and NAME.json.
void WriteSpriteSheet(ConversionState& state, const std::string& input_name);

// The manifest direction: NAME.json (any name) and its sheet to NAME.dc6.
void RebuildSpriteDC6(ConversionState& state, const std::string& input_name);

}  // namespace tilecast
