// Finding a colour's index in a palette: exactly (the first index that holds
// it, and the other indices that hold it too) and, for colours the palette
// lacks, the nearest in OKLab.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/state.h"
#include "palette/oklab.h"

namespace tilecast {

inline constexpr int kPaletteEntries = 256;

// A colour as red | green << 8 | blue << 16.
inline std::uint32_t PackColour(const std::uint8_t* rgb) {
  return static_cast<std::uint32_t>(rgb[0]) | static_cast<std::uint32_t>(rgb[1]) << 8 |
         static_cast<std::uint32_t>(rgb[2]) << 16;
}

// The colour of `index` (0..255) in `palette`, packed.
inline std::uint32_t ColourOf(const Palette& palette, int index) {
  return PackColour(palette.data() + 3 * static_cast<std::size_t>(index));
}

// The first index of `palette` (red-green-blue) that holds exactly `colour`,
// or -1: the plain search, against which the lookup below is tested.
int FirstIndexOf(const Palette& palette, std::uint32_t colour);

// The same answer from a hash table built once: sixteen slots an entry make
// nearly every lookup a single probe, and the 20 KiB table stays in the
// first-level cache.
class PaletteLookup {
 public:
  explicit PaletteLookup(const Palette& palette);

  int Find(std::uint32_t colour) const { return FindOpaque(colour | kOpaque); }

  // The same for a four-byte pixel whose alpha (top byte) is 255.
  int FindOpaque(std::uint32_t pixel) const {
    for (std::uint32_t slot = SlotOf(pixel);; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == pixel) return indices_[slot];
      if (keys_[slot] == 0) return -1;
    }
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  // Keys are opaque pixels: their alpha marks a used slot, so that black is a key like any other.
  static constexpr std::uint32_t kOpaque = 0xFFu << 24;
  // Palettes are regular (ramps, cubes): a full mix of the bits keeps them from clustering.
  static std::uint32_t SlotOf(std::uint32_t key) {
    key ^= key >> 16;
    key *= 0x7FEB352Du;
    key ^= key >> 15;
    key *= 0x846CA68Bu;
    return key >> (32 - kSlotBits);
  }

  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint8_t, kSlots> indices_{};
};

// The indices that hold one colour, linked from the lowest up.
class EqualColours {
 public:
  explicit EqualColours(const Palette& palette);
  // The next index after `index` that holds its colour; -1 for none.
  int Next(int index) const { return next_[static_cast<std::size_t>(index)]; }
  // Whether another index holds the colour of `index` too.
  bool Shared(int index) const { return shared_[static_cast<std::size_t>(index)]; }

 private:
  std::array<std::int16_t, kPaletteEntries> next_{};
  std::array<bool, kPaletteEntries> shared_{};
};

// The nearest index of a palette to a colour and how far it lies.
struct NearestIndex {
  int index = -1;
  std::int64_t squared_distance = 0;
};

// The plain search, against which NearestColour is tested: the index of
// `palette` whose colour lies nearest to `colour` in OKLab (squared
// distance), ties to the lowest index, `excluded` (the transparent index, or
// -1) never taken.
NearestIndex NearestByScan(const Palette& palette, std::uint32_t colour, int excluded);

// The same answer, fast (`excluded` must leave an entry to take): the entries sorted by lightness, so that a search
// stops once lightness alone puts the rest further than the best; and a
// cache of the answers, keyed by the exact colour, so that the colours of a
// picture are each searched about once.
class NearestColour {
 public:
  // 2^18 slots of 12 bytes: the colours of a large picture of gradients and
  // noise mostly found, in a table that stays in the second-level cache.
  static constexpr std::uint64_t kLargestCache = std::uint64_t{1} << 18;

  // `pixels`, the most colours there may be to find, sizes the cache.
  NearestColour(const Palette& palette, int excluded, std::uint64_t pixels = kLargestCache);
  // The same with every index marked in `excluded` never taken (the indices that will be transparent).
  NearestColour(const Palette& palette, const std::array<bool, kPaletteEntries>& excluded,
                std::uint64_t pixels = kLargestCache);

  NearestIndex Find(std::uint32_t colour) {
    Slot& slot = cache_[(colour * 0x9E3779B1u) >> slot_shift_];
    if (slot.key != (colour | kUsed)) {
      const NearestIndex found = Search(OklabOf(colour));
      // Distances between colours of 8-bit sRGB stay below 2^31 units squared.
      slot = {colour | kUsed, static_cast<std::uint32_t>(found.squared_distance),
              static_cast<std::uint8_t>(found.index)};
    }
    return {slot.index, slot.squared_distance};
  }

  // The nearest to a colour already in OKLab, not cached.
  NearestIndex Search(const Oklab& colour) const;

 private:
  static constexpr std::uint32_t kUsed = 1u << 24;
  struct Slot {
    std::uint32_t key = 0;  // the colour with kUsed set; 0 for an empty slot
    std::uint32_t squared_distance = 0;
    std::uint8_t index = 0;
  };
  struct Entry {
    Oklab lab;
    int index;
  };

  std::vector<Entry> by_lightness_;  // the entries that may be taken, lightest last
  int slot_shift_;                   // 32 less the bits of a slot's number (a multiplicative hash)
  std::vector<Slot> cache_;
};

}  // namespace tilecast
