// Pictures and expected files shared by the command-line tests.
#pragma once

#include <cstdint>
#include <vector>

#include "common/state.h"

namespace tilecast::testing {

// A deterministic picture with flat areas, gradients and noise, every value 0..255 likely.
ImageBuffer PatternPicture(int width, int height, std::uint32_t seed);

// The PCX file tilecast writes for this picture with this (already swapped) palette.
std::vector<std::uint8_t> ExpectedPcx(const ImageBuffer& picture, const Palette& palette);

// The PCX file of a picture with the built-in palette as tilecast writes it.
std::vector<std::uint8_t> ExpectedPcxWithDefaultPalette(const ImageBuffer& picture);

// The DC6 file tilecast writes for this picture.
std::vector<std::uint8_t> ExpectedDc6(const ImageBuffer& picture, bool transparency, int transcol);

}  // namespace tilecast::testing
