// Any bytes as a manifest, tilecast's own or an Aseprite export (with an
// -anchor for inputs of odd length): refused cleanly or read; a manifest that
// is read writes out as text that reads back the same. The JSON reader holds
// memory linear in the text, however deep or long it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/fatal_error.h"
#include "peak_memory.h"
#include "sprite/manifest_json.h"
#include "sprite/sprite.h"

using namespace tilecast;

namespace {

// The most the JSON reader may hold: the parsed values and each object's keys
// take a few dozen bytes for each byte of text at most (an element of a list
// of one-digit numbers, two bytes of text, is a 16-byte value in a list that
// may have grown to twice its length).
constexpr std::size_t kHeldPerTextByte = 64;
constexpr std::size_t kHeldBesides = std::size_t{64} << 10;

void CheckJsonMemory(std::string_view text) {
  const std::size_t held = fuzzing::PeakMemory::During([&] {
    try {
      sprite_json::ParseSpriteJson(text, "m.json");
    } catch (const FatalErrorReport&) {
    }
  });
  if (held > kHeldPerTextByte * text.size() + kHeldBesides) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckJsonMemory(text);
  SpriteManifest manifest;
  try {
    AsepriteSettings aseprite;
    aseprite.has_anchor = size % 2 == 1;
    aseprite.anchor_x = 7;
    aseprite.anchor_y = -3;
    manifest = ReadManifest(text, "m.json", aseprite);
  } catch (const FatalErrorReport&) {
    return 0;
  }
  const std::string written = ManifestText(manifest);
  if (ManifestText(ReadManifest(written, "m.json")) != written) std::abort();
  try {
    CheckSheetRectangles(manifest, 64, 64, "m.json");
  } catch (const FatalErrorReport&) {
  }
  return 0;
}
