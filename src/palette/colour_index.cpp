/*
 * Turns a palette into tables that answer which index a colour takes. Exact matches come from a
 * hash table filled once by linear probing, and indices holding the same colour are chained
 * upwards. For other colours, entries sorted by OKLab lightness are searched outwards from the
 * wanted lightness. Two plain scans reach the same answers without tables, and equal candidates
 * resolve to the lowest index throughout.
 */
#include "palette/colour_index.h"

#include <algorithm>

namespace tilecast {

int FirstIndexOf(const Palette& palette, std::uint32_t colour) {
  for (int index = 0; index < kPaletteEntries; ++index)
    if (ColourOf(palette, index) == colour) return index;
  return -1;
}

PaletteLookup::PaletteLookup(const Palette& palette) {
  // 256 entries in 4096 slots: an empty slot always ends a probe.
  for (int index = 0; index < kPaletteEntries; ++index) {
    const std::uint32_t colour = ColourOf(palette, index);
    const std::uint32_t key = colour | kOpaque;
    std::uint32_t slot = SlotOf(key);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    if (keys_[slot] != 0) continue;  // a repeated colour: the first index keeps it
    keys_[slot] = key;
    indices_[slot] = static_cast<std::uint8_t>(index);
  }
}

EqualColours::EqualColours(const Palette& palette) {
  // Zero is a real index, so the end of a chain has to be marked with -1.
  next_.fill(-1);
  for (int i = 0; i < kPaletteEntries; ++i)
    for (int j = i + 1; j < kPaletteEntries; ++j)
      if (ColourOf(palette, j) == ColourOf(palette, i)) {
        // Linking only to the closest later twin still reaches them all: a colour at 3, 7 and 9
        // gives 3 to 7, 7 to 9, and 9 to -1. Both ends are marked shared, so 9 counts as shared
        // although nothing follows it.
        next_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(j);
        shared_[static_cast<std::size_t>(i)] = shared_[static_cast<std::size_t>(j)] = true;
        break;
      }
}

namespace {

// Whether `candidate` beats `best`: nearer, or as near at a lower index.
bool Better(std::int64_t distance, int index, const NearestIndex& best) {
  // A fresh result has distance 0, which no candidate could beat, so a negative index lets the
  // first one in. The index test matters to the lightness search, which does not visit entries in
  // index order.
  return best.index < 0 || distance < best.squared_distance ||
         (distance == best.squared_distance && index < best.index);
}

}  // namespace

NearestIndex NearestByScan(const Palette& palette, std::uint32_t colour, int excluded) {
  const Oklab wanted = OklabOf(colour);
  NearestIndex best;
  for (int index = 0; index < kPaletteEntries; ++index) {
    if (index == excluded) continue;
    const std::int64_t distance = SquaredDistance(wanted, OklabOf(ColourOf(palette, index)));
    if (Better(distance, index, best)) best = {index, distance};
  }
  return best;
}

namespace {

std::array<bool, kPaletteEntries> OnlyIndex(int index) {
  std::array<bool, kPaletteEntries> set{};
  if (index >= 0 && index < kPaletteEntries) set[static_cast<std::size_t>(index)] = true;
  return set;
}

// Enough slots for `pixels` colours, from 2^10 (a small sprite) to the largest cache.
int SlotBits(std::uint64_t pixels) {
  // For 5000 pixels this stops at 13 bits, 8192 slots; the cap is 18 bits.
  int bits = 10;
  while ((std::uint64_t{1} << bits) < NearestColour::kLargestCache && (std::uint64_t{1} << bits) < pixels) ++bits;
  return bits;
}

}  // namespace

NearestColour::NearestColour(const Palette& palette, int excluded, std::uint64_t pixels)
    : NearestColour(palette, OnlyIndex(excluded), pixels) {}

// The cache's size is computed from the shift, so the shift must stay declared before the cache in
// the class: 13 bits give a shift of 19.
NearestColour::NearestColour(const Palette& palette, const std::array<bool, kPaletteEntries>& excluded,
                             std::uint64_t pixels)
    : slot_shift_(32 - SlotBits(pixels)),
      cache_(std::size_t{1} << (32 - slot_shift_)) {
  by_lightness_.reserve(kPaletteEntries);
  for (int index = 0; index < kPaletteEntries; ++index)
    if (!excluded[static_cast<std::size_t>(index)]) by_lightness_.push_back({OklabOf(ColourOf(palette, index)), index});
  std::stable_sort(by_lightness_.begin(), by_lightness_.end(),
                   [](const Entry& x, const Entry& y) { return x.lab.l < y.lab.l; });
}

NearestIndex NearestColour::Search(const Oklab& colour) const {
  NearestIndex best;
  const auto first_lighter = std::lower_bound(by_lightness_.begin(), by_lightness_.end(), colour.l,
                                              [](const Entry& e, std::int32_t l) { return e.lab.l < l; });
  // Outwards from the colour's lightness, both ways at once; a side is done
  // once its lightness difference alone exceeds the best distance (equal may
  // still tie at a lower index).
  auto up = first_lighter;
  auto down = first_lighter;
  bool up_open = up != by_lightness_.end(), down_open = down != by_lightness_.begin();
  while (up_open || down_open) {
    if (up_open) {
      const std::int64_t dl = up->lab.l - colour.l;
      // With a best squared distance of 100, an entry 11 lighter (121) closes this side, since
      // those beyond are at least as light; one 10 lighter is still measured.
      if (best.index >= 0 && dl * dl > best.squared_distance) {
        up_open = false;
      } else {
        const std::int64_t distance = SquaredDistance(colour, up->lab);
        if (Better(distance, up->index, best)) best = {up->index, distance};
        up_open = ++up != by_lightness_.end();
      }
    }
    if (down_open) {
      // `down` sits one past the next darker entry, so reaching the beginning means none is left.
      const Entry& e = *(down - 1);
      const std::int64_t dl = colour.l - e.lab.l;
      if (best.index >= 0 && dl * dl > best.squared_distance) {
        down_open = false;
      } else {
        const std::int64_t distance = SquaredDistance(colour, e.lab);
        if (Better(distance, e.index, best)) best = {e.index, distance};
        down_open = --down != by_lightness_.begin();
      }
    }
  }
  return best;
}

}  // namespace tilecast
