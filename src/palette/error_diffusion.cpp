/*
 * Turns the marked pixels of a row into palette indices, passing the difference between wanted and
 * taken colour on to neighbours. Row works from the colours and marks set for that row, takes each
 * index through NearestInCell, then reports the distances and clears the marks. Two error buffers
 * carry the state between calls, so rows must come in increasing order.
 */
#include "palette/error_diffusion.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tilecast {

ErrorDiffusion::ErrorDiffusion(const Palette& palette, int width)
    : palette_(palette),
      width_(width),
      colours_(static_cast<std::size_t>(width), 0),
      marked_(static_cast<std::size_t>(width), 0),
      cells_(std::size_t{1} << 18, 0),
      this_row_(3 * (static_cast<std::size_t>(width) + 2), 0.0f),
      next_row_(3 * (static_cast<std::size_t>(width) + 2), 0.0f) {
  for (int index = 0; index < kPaletteEntries; ++index) palette_lab_.push_back(OklabOf(ColourOf(palette, index)));
}

// Colours that agree in the top six bits of each channel share one cached answer, searched for the
// cell's centre: channel values 200 to 203 all search as 202. The first answer stays, so later
// calls need a search over the same palette and exclusions.
int ErrorDiffusion::NearestInCell(std::uint32_t colour, NearestColour& nearest) {
  const std::uint32_t cell = (colour >> 2 & 0x3F) | (colour >> 10 & 0x3F) << 6 | (colour >> 18 & 0x3F) << 12;
  std::uint16_t& found = cells_[cell];
  // Zero means not searched yet, so indices are stored plus one; index 255 becomes 256, which
  // needs the 16-bit cell.
  if (found == 0) {
    const std::uint32_t centre = (colour & 0xFCFCFC) | 0x020202;
    found = static_cast<std::uint16_t>(nearest.Search(OklabOf(centre)).index + 1);
  }
  return found - 1;
}

void ErrorDiffusion::Row(int y, std::uint8_t* out, NearestColour& nearest,
                         const std::function<void(std::size_t x, std::int64_t squared_distance)>& moved) {
  const std::uint32_t* colours = colours_.data();
  const std::uint8_t* remap = marked_.data();
  // The error of a row goes to the next one only: rows out of order would take another's.
  if (y < next_y_) throw std::logic_error("ErrorDiffusion: rows out of order");
  // A row skipped held no pixel to remap: what the row before gave it is dropped.
  if (y > next_y_) std::fill(this_row_.begin(), this_row_.end(), 0.0f);
  // Even rows run left to right, odd ones right to left.
  const bool forward = y % 2 == 0;
  const int step = forward ? 1 : -1;
  for (int i = 0; i < width_; ++i) {
    const int x = forward ? i : width_ - 1 - i;
    const std::size_t at = static_cast<std::size_t>(x);
    // An unmarked pixel keeps the index already in out, and error that reached it goes no further.
    if (remap[at] == 0) continue;
    float* error = &this_row_[3 * (at + 1)];
    std::uint32_t wanted = 0;
    float wanted_value[3];
    for (int c = 0; c < 3; ++c) {
      const float value = static_cast<float>((colours[at] >> (8 * c)) & 0xFF) + error[c];
      // Clamping drops error beyond the channel range and keeps the rounded value within its own
      // byte.
      wanted_value[c] = std::clamp(value, 0.0f, 255.0f);
      wanted |= static_cast<std::uint32_t>(std::lround(wanted_value[c])) << (8 * c);
    }
    const int index = NearestInCell(wanted, nearest);
    out[at] = static_cast<std::uint8_t>(index);
    const std::uint8_t* taken = palette_.data() + 3 * static_cast<std::size_t>(index);
    // 7/16 to the next pixel of the row, 3/16, 5/16 and 1/16 to the three below, behind to ahead.
    float* ahead = &this_row_[3 * static_cast<std::size_t>(x + 1 + step)];
    // The spare pixel at each end of the buffers takes what falls outside the row. A difference of
    // 16 gives 7 ahead, then 3, 5 and 1 below.
    float* below = &next_row_[3 * (at + 1)];
    float* below_behind = &next_row_[3 * static_cast<std::size_t>(x + 1 - step)];
    float* below_ahead = &next_row_[3 * static_cast<std::size_t>(x + 1 + step)];
    for (int c = 0; c < 3; ++c) {
      const float left = wanted_value[c] - static_cast<float>(taken[c]);
      ahead[c] += left * (7.0f / 16);
      below_behind[c] += left * (3.0f / 16);
      below[c] += left * (5.0f / 16);
      below_ahead[c] += left * (1.0f / 16);
    }
  }
  for (std::size_t x = 0; x < marked_.size(); ++x) {
    if (marked_[x] == 0) continue;
    // Measured from the original colour, without the diffused error.
    moved(x, SquaredDistance(labs_.Of(colours_[x]), palette_lab_[out[x]]));
    marked_[x] = 0;
  }
  this_row_.swap(next_row_);
  std::fill(next_row_.begin(), next_row_.end(), 0.0f);
  next_y_ = y + 1;
}

}  // namespace tilecast
