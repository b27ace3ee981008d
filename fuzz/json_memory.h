// The check the JSON fuzz targets share: the JSON reader holds memory linear
// in the text, however deep or long the text is.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "common/fatal_error.h"
#include "peak_memory.h"
#include "sprite/manifest_json.h"

namespace tilecast::fuzzing {

// The most the JSON reader may hold: the parsed values and each object's keys
// take a few dozen bytes for each byte of text at most (an element of a list
// of one-digit numbers, two bytes of text, is a 16-byte value in a list that
// may have grown to twice its length).
inline constexpr std::size_t kJsonHeldPerTextByte = 64;
inline constexpr std::size_t kJsonHeldBesides = std::size_t{64} << 10;

// Reads `text` as the manifest readers do and aborts when that held more.
inline void CheckJsonMemory(std::string_view text) {
  const std::size_t held = PeakMemory::During([&] {
    try {
      sprite_json::ParseSpriteJson(text, "m.json");
    } catch (const FatalErrorReport&) {
    }
  });
  if (held > kJsonHeldPerTextByte * text.size() + kJsonHeldBesides) std::abort();
}

}  // namespace tilecast::fuzzing
