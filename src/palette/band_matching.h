// A large truecolour strip matched a band of rows at a time on the work
// pool's threads while the caller's thread decodes the next band: the decoder
// (inflating a PNG) never waits for the matching, nor for the kernel to
// provide the memory of the indices, which the bands' threads touch first.
// The bands take only the plain rules (exact colours, the nearest colour
// under -remap nearest, transparent pixels with a transparent index); a row
// holding a pixel of any other rule is left to the caller, which maps it on
// its own thread, in order, as it maps every row of a smaller strip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "palette/colour_index.h"

namespace tilecast {

// The rules a band's pixels are matched by, the same for every band.
struct BandRules {
  const PaletteLookup& lookup;
  const EqualColours& equal;
  const Palette& active;
  int transparent;    // the index transparent pixels take; -1 for none
  bool opaque_known;  // an opaque pixel never takes the transparent index
  bool nearest;       // -remap nearest: a colour the palette lacks takes the nearest other
  std::array<bool, kPaletteEntries> never_nearest;  // indices no nearest colour is
  std::uint64_t pixels;                             // of the picture: sizes each lane's cache
};

// What a band found in one of its rows.
struct BandRow {
  bool careful = false;     // a pixel of another rule: the caller maps the row
  bool alpha_seen = false;  // a pixel that is not opaque
};

// One thread's matching: its own cache of nearest colours, its own tallies.
class BandLane {
 public:
  // Maps `rows` rows of four-byte pixels into `out` (a byte a pixel).
  void Match(const BandRules& rules, const std::uint8_t* rgba, std::uint8_t* out, std::size_t width, int rows);

  std::vector<BandRow> rows;  // of the band last matched
  std::uint64_t moved = 0;    // pixels given the nearest colour, in that band
  std::int64_t largest = 0;   // their largest squared distance

 private:
  bool MatchRow(const BandRules& rules, const std::uint8_t* rgba, std::uint8_t* out, std::size_t width,
                BandRow& row);
  std::optional<NearestColour> nearest_;
};

// Whether a strip of `rows` rows, read `chunk_rows` at a time, is worth the
// bands: the lanes there are to run (0: match it here, as a small strip).
unsigned BandLanesFor(int rows, int chunk_rows);

// Runs the bands of a strip: `read(buffer, count)` here, for each band in
// order (`buffer` a band's four-byte pixels); `match(lane, buffer, first_row,
// count)` on a pool thread, at most `lanes` bands at once, each with a lane
// no other band uses at the time; then `settle(lane, buffer, first_row,
// count)` here, in band order. `first_row` counts from the strip's first row.
// What any of them throws is thrown here, once no band is in flight.
struct BandSteps {
  std::function<void(std::span<std::uint8_t> buffer, int count)> read;
  std::function<void(BandLane& lane, const std::uint8_t* buffer, int first_row, int count)> match;
  std::function<void(BandLane& lane, const std::uint8_t* buffer, int first_row, int count)> settle;
};
void RunBands(int rows, int chunk_rows, std::size_t row_bytes, unsigned lanes, const BandSteps& steps);

// For a large strip whose rows are mapped here, in order (dithering, a
// sheet's tallies): each band after the first read on a thread beside this
// one while the one before it is mapped by `map(buffer, first_row, count)`. What either
// throws is thrown here, once no read is in flight; nothing is read ahead
// when the pool has a single thread.
void RunReadAhead(int rows, int chunk_rows, std::size_t row_bytes,
                  const std::function<void(std::span<std::uint8_t> buffer, int count)>& read,
                  const std::function<void(const std::uint8_t* buffer, int first_row, int count)>& map);

}  // namespace tilecast
