// Picture buffers, and the run's limit on the pixels it writes and reads.
#pragma once

#include <cstdint>

#include "common/state.h"

namespace tilecast {

// Ends the run, before anything is written, when a run would write more
// pixels in all than state.max_pixels allows (0: no limit).
void CheckOutputPixels(const RunSettings& state, std::uint64_t pixels);

// The same for a picture the run reads but does not write out whole (a
// sprite sheet), tested on its header before it is decoded.
void CheckInputPixels(const RunSettings& state, std::uint64_t pixels);

// A picture whose every pixel holds the low 8 bits of transcol.
// Ends the run with "Not enough memory\n" when the picture cannot be had.
ImageBuffer NewImageBuffer(const RunSettings& state, std::int64_t width, std::int64_t height);

// Makes `picture` width x height, every pixel the low 8 bits of transcol,
// reusing its memory where that is large enough (pictures decoded one after
// another into one buffer). "Not enough memory\n" as NewImageBuffer.
void RefillImageBuffer(const RunSettings& state, ImageBuffer& picture, std::int64_t width, std::int64_t height);

// The same, every pixel `fill` (a frame whose transparent index is not transcol's).
void RefillImageBuffer(ImageBuffer& picture, std::int64_t width, std::int64_t height, std::uint8_t fill);

// Like NewImageBuffer, for decoders that set every pixel themselves.
ImageBuffer NewUnfilledImageBuffer(std::int64_t width, std::int64_t height);

}  // namespace tilecast
