// Aseprite's sprite files at the edge: NAME.aseprite to NAME.dc6, and a DC6
// sprite to NAME.aseprite (-aseprite).
#pragma once

#include <string>

#include "common/state.h"
#include "sprite/sprite.h"

namespace tilecast {

struct LoadedDc6;

// The loaded .aseprite or .ase file `file` to BASE.dc6: each direction a tag (or,
// with -split-tags, each tag its own BASE-TAG.dc6), each frame the box its
// shown cels cover on the composited canvas, its offsets from the slice's
// pivot, -anchor or the canvas's bottom centre.
void ConvertAsepriteToDc6(const RunSettings& state, const std::string& input_name, ByteView file);

// The sprite laid out as on its sheet (`manifest`) to BASE.aseprite: indexed, the active palette, the
// sheet's transparent index, one layer, every frame on a canvas of the sheet's
// cell at its place there, one tag a direction, a slice whose pivot is the
// origin, -delay as every frame's duration.
// The frames are decoded from the loaded DC6 file `dc6` (GetSpriteInfoDC6), one at a time.
void WriteSpriteAseprite(const RunSettings& state, const LoadedDc6& dc6, const SpriteManifest& manifest,
                         const std::string& base);

}  // namespace tilecast
