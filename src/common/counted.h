// A count and its noun, agreeing, for every message that counts something.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tilecast {

// "1 frame", "4 frames"; with `many` for words that take more than an s:
// Counted(n, "pixel is", "pixels are").
inline std::string Counted(std::uint64_t count, std::string_view one, std::string_view many = {}) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(one);
  return many.empty() ? text.append(one).append("s") : text.append(many);
}

}  // namespace tilecast
