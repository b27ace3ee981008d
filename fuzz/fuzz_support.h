// What every fuzz target shares: a quiet console and the picture-size cap.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tilecast::fuzzing {

// Pictures above this many pixels are skipped to stay inside the fuzzer's
// memory limit; the program itself accepts any size memory allows.
inline constexpr std::int64_t kMaxFuzzPixels = std::int64_t{1} << 18;

inline std::FILE* QuietConsole() {
  static std::FILE* null_file = std::fopen("/dev/null", "w");
  return null_file;
}

}  // namespace tilecast::fuzzing
