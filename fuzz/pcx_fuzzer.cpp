// Any bytes as a PCX file through DecodePCX.
#include <cstddef>
#include <cstdint>

#include "driver/services.h"
#include "fuzz_support.h"
#include "pcx/pcx.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  try {
    const ImageBuffer picture = DecodePCX(state, ByteView(data, size));
    if (picture.width != state.image_width || picture.height != state.image_height) __builtin_trap();
  } catch (const FatalErrorReport&) {
  }
  return 0;
}
