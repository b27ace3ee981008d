#include "palette/oklab.h"

#include <array>
#include <cmath>

namespace tilecast {
namespace {

// sRGB's transfer curve undone: the light each 8-bit value stands for.
const std::array<double, 256>& LinearValues() {
  static const std::array<double, 256> values = [] {
    std::array<double, 256> linear{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      linear[static_cast<std::size_t>(v)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return linear;
  }();
  return values;
}

std::int32_t Scaled(double value) { return static_cast<std::int32_t>(std::lround(value * kOklabScale)); }

}  // namespace

Oklab OklabOf(std::uint32_t colour) {
  const std::array<double, 256>& linear = LinearValues();
  const double r = linear[colour & 0xFF], g = linear[(colour >> 8) & 0xFF], b = linear[(colour >> 16) & 0xFF];
  // OKLab's own matrices: linear sRGB to cone responses, then to lightness and the two axes.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {Scaled(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          Scaled(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          Scaled(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

double OklabDistance(std::int64_t squared) { return std::sqrt(static_cast<double>(squared)) / kOklabScale; }

}  // namespace tilecast
