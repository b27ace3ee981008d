// The checks the JSON fuzz targets share: the JSON reader, and the whole
// reading of a manifest or an Aseprite export (its tags, frames and faults
// included), hold memory linear in the text, however deep or long it is.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "common/fatal_error.h"
#include "peak_memory.h"
#include "sprite/manifest_json.h"
#include "sprite/sprite.h"

namespace tilecast::fuzzing {

// The most the JSON reader may hold: the parsed values and each object's keys
// take a few dozen bytes for each byte of text at most (an element of a list
// of one-digit numbers, two bytes of text, is a 16-byte value in a list that
// may have grown to twice its length).
inline constexpr std::size_t kJsonHeldPerTextByte = 64;
inline constexpr std::size_t kJsonHeldBesides = std::size_t{64} << 10;

// Aborts when `read` held more than that for `text`.
template <class Read>
void CheckHeldForText(std::string_view text, Read&& read) {
  const std::size_t held = PeakMemory::During([&] {
    try {
      read();
    } catch (const FatalErrorReport&) {
    }
  });
  if (held > kJsonHeldPerTextByte * text.size() + kJsonHeldBesides) std::abort();
}

// Reads `text` as the manifest readers do and aborts when that held more.
inline void CheckJsonMemory(std::string_view text) {
  CheckHeldForText(text, [&] { sprite_json::ParseSpriteJson(text, "m.json"); });
}

// The same for the whole reading: what a manifest or an export describes,
// or every fault it has (the sprite read holds at most a DC6 file's frames).
inline void CheckManifestMemory(std::string_view text, const AsepriteSettings& aseprite) {
  CheckHeldForText(text, [&] { ReadManifest(text, "m.json", aseprite); });
}

}  // namespace tilecast::fuzzing
