// The two sprite conversions at the edge: files read, checked whole, then written.
#pragma once

#include <optional>
#include <string>

#include "common/state.h"

namespace tilecast {

// The -sheet direction: NAME.dc6 to NAME.pcx (NAME.png with -png) and NAME.json.
void WriteSpriteSheet(ConversionState& state, const std::string& input_name);

// The manifest direction: NAME.json (any name) and its sheet to NAME.dc6.
void RebuildSpriteDC6(ConversionState& state, const std::string& input_name);

// NAME.json beside the picture NAME.pcx (or NAME.png, any picture) when it is
// a manifest that names the picture as its sheet; nothing otherwise.
std::optional<std::string> ManifestBesideSheet(const std::string& picture_name);

// The picture is a manifest's sheet: the sprite is rebuilt through the
// manifest, with a line saying so, rather than the picture turned into tiles.
void RebuildThroughManifest(ConversionState& state, const std::string& picture_name,
                            const std::string& manifest_name);

}  // namespace tilecast
