// A manifest and its sheet given to the whole program: the input is the
// manifest's length in two bytes (little-endian), the manifest, then the
// sheet, written as sheet.pcx beside it. A run that exits 0 must have written
// walk.dc6, and no run may leave a hidden file behind.
#include "command_line_run.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  fuzzing::WriteScratchFile("walk.json", data + 2, length);
  fuzzing::WriteScratchFile("sheet.pcx", data + 2 + length, size - 2 - length);
  fuzzing::RunAndCheck({}, "walk.json", "walk.dc6");
  return 0;
}
