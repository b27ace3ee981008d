// Any bytes as a PCX file: through DecodePCX, and through PcxSource in
// strips of a size taken from the data, every kind (24-bit colour included);
// and the same bytes as run codes through every form of the block loop that
// this processor runs, which must all give the portable form's pixels; and
// the bytes as a row of pixels through every form of the writer's row loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/fatal_error.h"
#include "fixtures/exact_pieces.h"
#include "fuzz_support.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
#include "pcx/pcx_rows.h"
#include "platform/processor.h"
#include "pcx/pcx_source.h"

using namespace tilecast;

namespace {

// Through a source that hands out each piece of the file in an allocation of
// its own, pieces as small as the data asks: a read past a piece is a report.
void ReadInStrips(ByteView file) {
  fixtures::ExactPieceSource input(file);
  PcxSource source(input, 1 + file.front() % 300);
  const PictureInfo& info = source.Info();
  if (static_cast<std::int64_t>(info.width) * info.height > fuzzing::kMaxFuzzPixels) return;
  // The strip height comes from the last byte, so that the fuzzer varies it.
  const int strip = 1 + file.back() % 7;
  std::vector<std::uint8_t> rows(info.RowBytes() * static_cast<std::size_t>(strip));
  for (int y = 0; y < info.height; y += strip) {
    const int count = std::min(strip, info.height - y);
    source.ReadRows(std::span<std::uint8_t>(rows.data(), info.RowBytes() * static_cast<std::size_t>(count)), count);
  }
}

// Every form gives the portable one's pixels, stops at the same code and writes nothing past the end.
void CompareForms(ByteView codes) {
  std::vector<pcx::DecodeBlocksFunction> forms;
#if TILECAST_HAS_AVX2_BLOCKS
  if (platform::ThisProcessor().avx2) forms.push_back(pcx::DecodeBlocksAvx2);
  if (platform::ThisProcessor().avx512) forms.push_back(pcx::DecodeBlocksAvx512);
#endif
  if (forms.empty()) return;
  // The output's size, up to 64 pixels a code, comes from the first byte.
  const std::size_t count = std::min<std::size_t>(codes.size() * (1 + codes.front() % 64), std::size_t{1} << 22);
  const auto decode = [&](pcx::DecodeBlocksFunction form, std::vector<std::uint8_t>& pixels, std::size_t& pos) {
    pixels.assign(count, 0);
    pcx::RunCarry carry;
    pixels.resize(pcx::DecodeCodes(codes.data(), pos, codes.size(), pixels.data(), count, carry, form));
  };
  std::vector<std::uint8_t> expected, pixels;
  std::size_t expected_pos = 0;
  decode(pcx::DecodeBlocksPortable, expected, expected_pos);
  for (const pcx::DecodeBlocksFunction form : forms) {
    std::size_t pos = 0;
    decode(form, pixels, pos);
    if (pos != expected_pos || pixels != expected) __builtin_trap();
  }
}

// The same bytes as one row of pixels: every form of the writer's row loop
// that this processor runs gives the portable form's codes.
void CompareRowForms(ByteView pixels) {
#if TILECAST_HAS_BYTE_SHUFFLE
  std::vector<pcx::EncodeRowFunction> forms;
  if (platform::ThisProcessor().ssse3) forms.push_back(pcx::EncodeRowShuffled);
  if (platform::ThisProcessor().avx2) forms.push_back(pcx::EncodeRowAvx2);
  if (platform::ThisProcessor().avx512) forms.push_back(pcx::EncodeRowAvx512);
  const int width = static_cast<int>(std::min<std::size_t>(pixels.size(), 1 << 16));
  // Two code bytes a pixel at most, as the writer provides.
  std::vector<std::uint8_t> expected(2 * static_cast<std::size_t>(width)), codes(expected.size());
  expected.resize(static_cast<std::size_t>(pcx::EncodeRowPortable(pixels.data(), width, expected.data()) -
                                           expected.data()));
  for (const pcx::EncodeRowFunction form : forms) {
    codes.assign(2 * static_cast<std::size_t>(width), 0);
    codes.resize(static_cast<std::size_t>(form(pixels.data(), width, codes.data()) - codes.data()));
    if (codes != expected) __builtin_trap();
  }
#else
  (void)pixels;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ConversionState state;
  state.console = fuzzing::QuietConsole();
  const ByteView file(data, size);
  try {
    const ImageBuffer picture = DecodePCX(state, file);
    if (picture.width != ReadPictureInfoPCX(file).width || picture.height != ReadPictureInfoPCX(file).height)
      __builtin_trap();
  } catch (const FatalErrorReport&) {
  }
  try {
    ReadInStrips(file);
  } catch (const FatalErrorReport&) {
  }
  if (!file.empty()) CompareForms(file);
  CompareRowForms(file);
  return 0;
}
