// Colours matched back to the active palette. Editors keep colours, not
// indices: ImageMagick writes its own palette order, and a truecolour file has
// no indices at all. Wrapped around any picture reader, the adapter here hands
// out every pixel as the index that the active palette gives its colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/picture_source.h"

namespace tilecast {

// A colour as red | green << 8 | blue << 16.
inline std::uint32_t PackColour(const std::uint8_t* rgb) {
  return static_cast<std::uint32_t>(rgb[0]) | static_cast<std::uint32_t>(rgb[1]) << 8 |
         static_cast<std::uint32_t>(rgb[2]) << 16;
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

// What the reader of a sprite sheet knows that the picture does not say.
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
};

// How the refusals of one input format begin.
struct RefusalWords {
  const char* first_line;       // the format's own, such as "Bad pcx file\n"
  const char* truecolour_kind;  // what its truecolour pictures are, such as "24-bit colour (3 planes)"
};

// What the DC6 writer is to read in place of `source` (which must outlive
// it), so that it sees indices of the active palette (state.palette):
// - nothing (nullptr) without -pal, and for an indexed picture that carries no
//   palette or the active one: its indices stand;
// - with -pal, for an indexed picture with another palette and for every
//   truecolour picture, an adapter that maps each strip: a pixel keeps its
//   index where the active palette holds its colour there, and otherwise
//   takes the first index that holds it. Fully transparent pixels take the
//   -transcol index; in an indexed picture without -transcol, the file's own
//   first transparent entry, or when a visible colour takes that index, the
//   first index none takes. The adapter's Info().alpha marks that index as
//   its one fully transparent entry, for the caller to store as transparent.
// Refuses with the format's first line and a line saying why and what to do:
// a truecolour picture without -pal, at once; a colour the active palette
// lacks, a partly transparent pixel, or transparent truecolour pixels without
// -transcol, once the last row has been mapped, so that the message can count
// them all (nothing has been written by then).
//
// Where the active palette holds a pixel's colour at several indices, the
// pixel takes its index in the sheet as written (see SheetKnowledge, when the
// caller knows it) if that index holds the colour;
// otherwise the lowest such index, but never the transparent index for a
// pixel that the picture's alpha makes opaque (where the picture has no
// transparency, the transparent index's own colour stands for it). One notice
// counts the pixels whose index was such a guess.
std::unique_ptr<PictureSource> MatchToActivePalette(const ConversionState& state, PictureSource& source,
                                                    const RefusalWords& words,
                                                    const SheetKnowledge* sheet = nullptr);

}  // namespace tilecast
