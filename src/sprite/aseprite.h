// Aseprite's sprite-sheet exports (--sheet NAME.png --data NAME.json, in its
// json-hash or json-array form) read as the same description of a sprite as
// tilecast's own manifest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sprite/manifest_json.h"
#include "sprite/sprite.h"

namespace tilecast {

// True when `json` has the shape of an Aseprite export: its "frames" (an
// object or a list) and "meta" (an object), and no "format" of a manifest.
bool IsAsepriteExport(const sprite_json::Json& json);

// The export as a sprite: each frame tag a direction, in tag order, of the
// frames from its "from" to its "to" (no tags: one direction of every
// frame); each frame's picture its "frame" rectangle of the sheet, its
// offsets its place in the canvas ("spriteSourceSize") from the anchor (see
// AsepriteSettings). Every field it uses is checked; every fault is named at
// once, "LABEL: frame N: ...", before the run ends.
SpriteManifest ReadAsepriteExport(const sprite_json::Json& json, const std::string& label,
                                  const AsepriteSettings& settings);

// The names of an export's frame tags, in their order; none for a JSON that is no export.
std::vector<std::string> ExportTagNames(std::string_view text, const std::string& label);

// The file name of the sheet an Aseprite export is read with (see
// ReadAsepriteExport), relative to its folder; nothing for a JSON that is no export.
std::optional<std::string> ExportSheetName(std::string_view text, const std::string& label);

// Whose a JSON file is, told from its text: a tilecast manifest is
// tilecast's to replace; an export of Aseprite, or any other JSON, is not.
enum class JsonOwner { kTilecast, kAsepriteExport, kOther };
JsonOwner OwnerOfJson(std::string_view text);

}  // namespace tilecast
