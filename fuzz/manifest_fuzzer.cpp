// Any bytes as a manifest: refused cleanly or read; a manifest that is read
// writes out as text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/fatal_error.h"
#include "sprite/sprite.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SpriteManifest manifest;
  try {
    manifest = ReadManifest(text, "m.json");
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
