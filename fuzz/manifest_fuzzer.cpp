// Any bytes as a manifest, tilecast's own or an Aseprite export (with an
// -anchor for inputs of odd length): refused cleanly or read; a manifest that
// is read writes out as text that reads back the same. The JSON reader holds
// memory linear in the text, however deep or long it is, and so does the
// whole reading: tags, frames and the faults named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/fatal_error.h"
#include "json_memory.h"
#include "sprite/sprite.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzzing::CheckJsonMemory(text);
  AsepriteSettings aseprite;
  aseprite.has_anchor = size % 2 == 1;
  aseprite.anchor_x = 7;
  aseprite.anchor_y = -3;
  fuzzing::CheckManifestMemory(text, aseprite);
  SpriteManifest manifest;
  try {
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
