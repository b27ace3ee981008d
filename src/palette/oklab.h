// Colours in OKLab, the perceptual space in which "nearest" is measured:
// equal distances there look about equally different, unlike in RGB.
#pragma once

#include <cstdint>

namespace tilecast {

// OKLab lightness and the two colour axes, in units of 1/kOklabScale. Whole
// numbers make every distance exact, so that a search and its check agree to
// the last bit on every compiler and processor.
struct Oklab {
  std::int32_t l = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
};

inline constexpr double kOklabScale = 16384.0;

// The colour red | green << 8 | blue << 16 (sRGB) in OKLab.
Oklab OklabOf(std::uint32_t colour);

// The squared distance: what nearest means.
inline std::int64_t SquaredDistance(const Oklab& p, const Oklab& q) {
  const std::int64_t dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

// A squared distance as the distance itself, in OKLab's own units (white to black is 1).
double OklabDistance(std::int64_t squared);

}  // namespace tilecast
