// -remap dither: Floyd-Steinberg error diffusion, serpentine (rows from left
// to right and back in turn, so that the error does not drift one way).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "palette/colour_index.h"
#include "palette/oklab.h"

namespace tilecast {

class ErrorDiffusion {
 public:
  ErrorDiffusion(const Palette& palette, int width);

  // Sets pixel x of the row at hand aside to be dithered, in `colour`.
  void Mark(std::size_t x, std::uint32_t colour) {
    colours_[x] = colour;
    marked_[x] = 1;
  }

  // Row `y` (rows come in order; rows without a marked pixel may be left
  // out): each marked pixel x takes into out[x] the palette index nearest to
  // its colour plus the error diffused to it (nearest to the centre of its
  // cell of 6 bits a channel), and diffuses its own error on;
  // `moved` hears of it with the squared OKLab distance from its own colour.
  // The other pixels (palette colours, transparent ones) neither take error
  // nor give it: what reaches them is dropped. The marks are cleared.
  void Row(int y, std::uint8_t* out, NearestColour& nearest,
           const std::function<void(std::size_t x, std::int64_t squared_distance)>& moved);

 private:
  Palette palette_;
  std::vector<Oklab> palette_lab_;
  int width_;
  int next_y_ = 0;
  std::vector<std::uint32_t> colours_;
  std::vector<std::uint8_t> marked_;
  OklabCache labs_;  // of the pixels' own colours, for their distances
  // The nearest index to each colour of 6 bits a channel (its cell's centre),
  // plus one; 0 while not yet found. Where the error moves each pixel's colour
  // anyway, the cell's answer serves, and each is searched once.
  std::vector<std::uint16_t> cells_;
  int NearestInCell(std::uint32_t colour, NearestColour& nearest);
  // Red, green and blue errors of each pixel, with a pixel to spare at each end.
  std::vector<float> this_row_;
  std::vector<float> next_row_;
};

}  // namespace tilecast
