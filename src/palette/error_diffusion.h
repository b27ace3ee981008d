// -remap dither: Floyd-Steinberg error diffusion, serpentine (rows from left
// to right and back in turn, so that the error does not drift one way).
#pragma once

#include <cstdint>
#include <vector>

#include "palette/colour_index.h"

namespace tilecast {

class ErrorDiffusion {
 public:
  ErrorDiffusion(const Palette& palette, int width);

  // Row `y` (rows come in order; rows without a pixel to remap may be left out): each pixel x with remap[x] set
  // takes into out[x] the palette index nearest to colours[x] plus the error
  // diffused to it, and diffuses its own error on. The other pixels (palette
  // colours, transparent ones) neither take error nor give it: what reaches
  // them is dropped.
  void Row(int y, const std::uint32_t* colours, const std::uint8_t* remap, std::uint8_t* out,
           NearestColour& nearest);

 private:
  Palette palette_;
  int width_;
  int next_y_ = 0;
  // Red, green and blue errors of each pixel, with a pixel to spare at each end.
  std::vector<float> this_row_;
  std::vector<float> next_row_;
};

}  // namespace tilecast
