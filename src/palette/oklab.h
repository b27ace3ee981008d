// Colours in OKLab, the perceptual space in which "nearest" is measured:
// equal distances there look about equally different, unlike in RGB.
#pragma once

#include <cstdint>
#include <vector>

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

// OklabOf for the colours of a picture, each worked out about once: a table
// of 2^16 slots keyed by the exact colour.
class OklabCache {
 public:
  OklabCache() : slots_(kSlots) {}
  Oklab Of(std::uint32_t colour) {
    Slot& slot = slots_[(colour * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot.key != (colour | kUsed)) slot = {colour | kUsed, OklabOf(colour)};
    return slot.lab;
  }

 private:
  static constexpr int kSlotBits = 16;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static constexpr std::uint32_t kUsed = 1u << 24;
  struct Slot {
    std::uint32_t key = 0;  // the colour with kUsed set; 0 for an empty slot
    Oklab lab;
  };
  std::vector<Slot> slots_;
};

// A squared distance as the distance itself, in OKLab's own units (white to black is 1).
double OklabDistance(std::int64_t squared);

}  // namespace tilecast
