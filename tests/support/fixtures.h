// Expected files shared by the command-line tests, as the library writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/state.h"

namespace tilecast::testing {

// The PCX file tilecast writes for this picture with this (already swapped) palette.
std::vector<std::uint8_t> ExpectedPcx(const ImageBuffer& picture, const Palette& palette);

// The PCX file of a picture with the built-in palette as tilecast writes it.
std::vector<std::uint8_t> ExpectedPcxWithDefaultPalette(const ImageBuffer& picture);

// The DC6 file tilecast writes for this picture.
std::vector<std::uint8_t> ExpectedDc6(const ImageBuffer& picture, bool transparency, int transcol);

// The picture of a PCX file, as tilecast reads it.
ImageBuffer DecodedPcx(const std::vector<std::uint8_t>& file);

}  // namespace tilecast::testing
