// The two sprite conversions at the edge: files read, checked whole, then written.
#pragma once

#include <optional>
#include <string>

#include "common/state.h"
#include "sprite/sprite.h"

namespace tilecast {

// The DC6 direction with -sheet or -gif: NAME.dc6, loaded as `file`, to the
// animations (-gif), and to NAME.pcx (NAME.png with -png) and NAME.json (-sheet).
void ConvertSpriteDC6(const RunSettings& state, const std::string& input_name, ByteView file);

// -gif: one looping animation per direction of `sheet`, each frame its cell,
// to BASE.gif for one direction and BASE-d0.gif, BASE-d1.gif, ... for several.
// Refuses cells a GIF cannot hold before any file is written.
void WriteSpriteGifs(const RunSettings& state, const SpriteSheet& sheet, const std::string& base);

// The manifest direction: NAME.json (any name), loaded as `file`, and its sheet to NAME.dc6.
void RebuildSpriteDC6(const RunSettings& state, const std::string& input_name, ByteView file);

// NAME.json beside the picture NAME.pcx (or NAME.png, any picture) when it is
// a manifest that names the picture as its sheet; nothing otherwise.
std::optional<std::string> ManifestBesideSheet(const std::string& picture_name);

// The picture is a manifest's sheet: the sprite is rebuilt through the
// manifest, with a line saying so, rather than the picture turned into tiles.
void RebuildThroughManifest(const RunSettings& state, const std::string& picture_name,
                            const std::string& manifest_name);

}  // namespace tilecast
