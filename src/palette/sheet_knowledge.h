// What the reader of a sprite sheet knows that the picture does not say.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"

namespace tilecast {

struct SheetKnowledge {
  // The index each pixel had when tilecast wrote the sheet (width x height
  // bytes), where that is known; empty otherwise.
  Bytes written;
  // True for a pixel (x, y) that no frame takes: it is neither matched nor
  // refused, and takes the transparent index. Asked once for each pixel that
  // cannot be matched, so that the caller may count them.
  std::function<bool(std::uint64_t x, std::uint64_t y)> in_no_frame;
  // For colours outside the palette: the refusal's first line, and where a
  // pixel lies ("direction 0 frame 2, x 3, y 4 of the frame").
  std::string outside_first_line;
  std::function<std::string(std::uint64_t x, std::uint64_t y)> place;
  // For the notices of pixels given another colour: the frame a pixel lies in
  // (0 up, in the order the notices list them; -1 for none) and its name
  // ("direction 0 frame 2").
  std::function<int(std::uint64_t x, std::uint64_t y)> frame_at;
  std::function<std::string(int frame)> frame_name;
};

// The record of the indices as written, when it is one of a picture of this
// size (one index a pixel); nullptr otherwise.
inline const Bytes* WrittenIndicesOf(const SheetKnowledge* sheet, int width, int height) {
  if (sheet == nullptr) return nullptr;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return sheet->written.size() == pixels ? &sheet->written : nullptr;
}

}  // namespace tilecast
