// The streamed conversions against the whole-picture ones on generated
// inputs: the same files, byte for byte, and the same lines, errors included.
// A difference aborts: this target finds wrong results, not only crashes.
//
// Input: one settings byte, then either any bytes as a DC6 file, or four
// bytes of PCX picture size and padding followed by any bytes as its codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/byte_source.h"
#include "common/fatal_error.h"
#include "dc6/dc6.h"
#include "fixtures/pcx_fixtures.h"
#include "fuzz_support.h"
#include "support/conversion_paths.h"

using namespace tilecast;

namespace {

constexpr std::size_t kPcxSettings = 5;

// A PCX file whose header always passes: the fuzzer spends its time on the codes.
bool MakePcx(const std::uint8_t* data, std::size_t size, fixtures::ByteList& file) {
  if (size < kPcxSettings) return false;
  const int width = 1 + ((data[1] | (data[2] << 8)) % 1100);
  const int height = 1 + ((data[3] | (data[4] << 8)) % 700);
  const int padding = data[0] >> 6;
  // Pictures beyond the cap would take the fuzzer past its memory limit.
  if (static_cast<std::int64_t>(width) * height > fuzzing::kMaxFuzzPixels) return false;
  fixtures::PcxFields fields = fixtures::PcxFieldsFor(width, height);
  fields.bytes_per_line = static_cast<std::uint16_t>(width + padding);
  file = fixtures::BuildPcx(fields, fixtures::ByteList(data + kPcxSettings, data + size));
  return true;
}

// True when no picture of the DC6 file, joined or frame, passes the cap (or the file is refused anyway).
bool Dc6WithinCap(const fixtures::ByteList& file) {
  try {
    MemoryByteSource input(file);
    const Dc6FileFacts facts = ReadDc6Facts(input);
    for (const Dc6BlockFacts& block : facts.blocks)
      if (static_cast<std::int64_t>(block.width) * block.height > fuzzing::kMaxFuzzPixels) return false;
    ConversionState state;
    const TileLayoutDC6 layout = LayOutTilesDC6(state, facts.blocks);
    return layout.width * layout.height <= fuzzing::kMaxFuzzPixels;
  } catch (const FatalErrorReport&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t settings = data[0];
  testing::ConversionSetup setup;
  setup.transparency = (settings & 1) != 0;
  setup.transcol = (settings & 2) != 0 ? 300 : 0;
  // Small pieces of codes make the reader carry runs and codes between pieces often.
  setup.code_piece = (settings & 4) != 0 ? 1 + (settings >> 3) : std::size_t{1} << 20;
  if ((settings & 0x18) == 0x18) setup.fail_after = 100 * (settings >> 5);

  fixtures::ByteList file;
  if ((settings & 0x20) != 0) {
    setup.input_name = "art.dc6";
    // The code pieces are PCX's alone: the bit chooses the picture format here.
    setup.picture_format = (settings & 4) != 0 ? "png" : "pcx";
    file.assign(data + 1, data + size);
    if (!Dc6WithinCap(file)) return 0;
  } else if (!MakePcx(data + 1, size - 1, file)) {
    return 0;
  }
  if (testing::ConvertWholePicture(file, setup) != testing::ConvertStreamed(file, setup)) std::abort();
  return 0;
}
