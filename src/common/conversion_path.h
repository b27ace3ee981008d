// Which way one input is converted, and why the other way was not taken: the
// line -v prints for it. The function that chooses the way returns it; its
// caller prints it before the conversion starts, so that a failure still shows
// which way failed.
#pragma once

#include <cstdio>
#include <string>

#include "common/state.h"

namespace tilecast {

struct ConversionPath {
  // "streamed" (a strip, a frame or a row of tiles at a time), "whole picture"
  // (the file read a piece at a time, the picture held whole) or "whole file"
  // (the file loaded whole first).
  const char* way = "";
  std::string reason;  // what in the input chose the way
};

inline constexpr const char* kStreamed = "streamed";
inline constexpr const char* kWholePicture = "whole picture";
inline constexpr const char* kWholeFile = "whole file";

// "streamed: indexed PNG, 8 bits", under -v only; -q silences it with the other progress lines.
inline void PrintConversionPath(const ConversionState& state, const ConversionPath& path) {
  if (state.verbose) std::fprintf(state.console, "%s: %s\n", path.way, path.reason.c_str());
}

}  // namespace tilecast
