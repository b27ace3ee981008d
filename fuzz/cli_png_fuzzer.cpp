// Any bytes as a PNG picture given to the whole program, its first byte
// choosing the options, each run checked for its output and for files left
// behind.
#include "command_line_run.h"

using namespace tilecast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  fuzzing::WriteScratchFile("in.png", data + 1, size - 1);
  std::vector<std::string> options;
  if ((choice & 1) != 0) options = {"-transcol", std::to_string(choice >> 1)};
  fuzzing::RunAndCheck(options, "in.png", "in.dc6");
  return 0;
}
