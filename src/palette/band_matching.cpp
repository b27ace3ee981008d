#include "palette/band_matching.h"

#include <algorithm>
#include <deque>
#include <future>
#include <new>

#include "common/fatal_error.h"
#include "common/work_pool.h"

namespace tilecast {
namespace {

// Enough lanes that the matching keeps up with the inflater (a lane matches a
// band in about the time the inflater takes for one), few enough that
// pictures converted side by side keep the pool's other threads.
constexpr unsigned kMostLanes = 3;
// Fewer bands than this are matched as quickly as they are handed over.
constexpr int kFewestBands = 4;

}  // namespace

void BandLane::Match(const BandRules& rules, const std::uint8_t* rgba, std::uint8_t* out, std::size_t width,
                     int rows) {
  this->rows.assign(static_cast<std::size_t>(rows), BandRow{});
  moved = 0;
  largest = 0;
  for (int row = 0; row < rows; ++row)
    this->rows[static_cast<std::size_t>(row)].careful =
        !MatchRow(rules, rgba + static_cast<std::size_t>(row) * width * 4, out + static_cast<std::size_t>(row) * width,
                  width, this->rows[static_cast<std::size_t>(row)]);
}

// The plain rules of the caller's row mapping, pixel for pixel the same
// answers; false at the first pixel that needs another.
bool BandLane::MatchRow(const BandRules& rules, const std::uint8_t* rgba, std::uint8_t* out, std::size_t width,
                        BandRow& row) {
  enum class Last { kNone, kDirect, kMoved } last = Last::kNone;
  std::uint32_t last_pixel = 0;
  std::uint8_t last_index = 0;
  // Counted into the band's tallies once the row is done: a row left to the caller is counted there.
  std::uint64_t moved_here = 0;
  std::int64_t largest_here = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::uint8_t* at = rgba + 4 * i;
    const std::uint32_t colour = PackColour(at);
    const std::uint32_t pixel = colour | static_cast<std::uint32_t>(at[3]) << 24;
    if (pixel == last_pixel && last != Last::kNone) {
      out[i] = last_index;
      if (last == Last::kMoved) ++moved_here;
      continue;
    }
    last_pixel = pixel;
    last = Last::kNone;
    if (at[3] != 255) {
      row.alpha_seen = true;
      // Under -remap alpha below 128 is transparent and the rest opaque; without it, only 0 and 255 are either.
      const bool clear = rules.nearest ? at[3] < 128 : at[3] == 0;
      if (!clear && !rules.nearest) return false;      // partly transparent: refused
      if (clear && rules.transparent < 0) return false;  // transparent, with no index to take
      if (clear) {
        out[i] = last_index = static_cast<std::uint8_t>(rules.transparent);
        last = Last::kDirect;
        continue;
      }
    }
    const int index = rules.lookup.FindOpaque(colour | 0xFF000000u);
    if (index >= 0) {
      // A colour at several indices, or an opaque one at the transparent index alone: chosen with what the caller knows.
      if (rules.equal.Shared(index) || (index == rules.transparent && rules.opaque_known)) return false;
      out[i] = last_index = static_cast<std::uint8_t>(index);
      last = Last::kDirect;
      continue;
    }
    if (!rules.nearest) return false;  // outside the palette: refused
    if (!nearest_) nearest_.emplace(rules.active, rules.never_nearest, rules.pixels);
    const NearestIndex found = nearest_->Find(colour);
    out[i] = last_index = static_cast<std::uint8_t>(found.index);
    ++moved_here;
    largest_here = std::max(largest_here, found.squared_distance);
    last = Last::kMoved;
  }
  moved += moved_here;
  largest = std::max(largest, largest_here);
  return true;
}

unsigned BandLanesFor(int rows, int chunk_rows) {
  const unsigned threads = WorkThreads();
  if (threads < 2 || chunk_rows <= 0 || rows / chunk_rows < kFewestBands) return 0;
  return std::min(threads - 1, kMostLanes);
}

void RunBands(int rows, int chunk_rows, std::size_t row_bytes, unsigned lanes, const BandSteps& steps) {
  std::vector<BandLane> lane(lanes);
  // One buffer more than the lanes: the next band is read while every lane matches.
  std::vector<Bytes> buffers(lanes + 1);
  try {
    for (Bytes& buffer : buffers) buffer.resize(static_cast<std::size_t>(chunk_rows) * row_bytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory\n");
  }
  struct InFlight {
    int band;
    int count;
    std::future<void> done;
  };
  std::deque<InFlight> flying;
  const auto settle_oldest = [&] {
    InFlight oldest = std::move(flying.front());
    flying.pop_front();
    oldest.done.get();
    const std::size_t b = static_cast<std::size_t>(oldest.band);
    steps.settle(lane[b % lanes], buffers[b % buffers.size()].data(), oldest.band * chunk_rows, oldest.count);
  };
  try {
    for (int band = 0; band * chunk_rows < rows; ++band) {
      const int count = std::min(chunk_rows, rows - band * chunk_rows);
      const std::size_t b = static_cast<std::size_t>(band);
      Bytes& buffer = buffers[b % buffers.size()];
      steps.read(std::span<std::uint8_t>(buffer.data(), static_cast<std::size_t>(count) * row_bytes), count);
      // The lane this band takes is free once the band before it on that lane is settled.
      if (flying.size() == lanes) settle_oldest();
      BandLane& its_lane = lane[b % lanes];
      const std::uint8_t* pixels = buffer.data();
      const int first_row = band * chunk_rows;
      flying.push_back({band, count, RunInPool([&steps, &its_lane, pixels, first_row, count] {
                          steps.match(its_lane, pixels, first_row, count);
                        })});
    }
    while (!flying.empty()) settle_oldest();
  } catch (...) {
    // The bands in flight write into the caller's strip and read these buffers.
    for (InFlight& band : flying) band.done.wait();
    throw;
  }
}

void RunReadAhead(int rows, int chunk_rows, std::size_t row_bytes,
                  const std::function<void(std::span<std::uint8_t> buffer, int count)>& read,
                  const std::function<void(const std::uint8_t* buffer, int first_row, int count)>& map) {
  Bytes buffers[2];
  try {
    for (Bytes& buffer : buffers) buffer.resize(static_cast<std::size_t>(chunk_rows) * row_bytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory\n");
  }
  const bool ahead = WorkThreads() > 1;
  const auto band_span = [&](int band) {
    const int count = std::min(chunk_rows, rows - band * chunk_rows);
    return std::span<std::uint8_t>(buffers[band % 2].data(), static_cast<std::size_t>(count) * row_bytes);
  };
  const auto count_of = [&](int band) { return std::min(chunk_rows, rows - band * chunk_rows); };
  std::future<void> next;
  try {
    read(band_span(0), count_of(0));
    for (int band = 0; band * chunk_rows < rows; ++band) {
      if (next.valid()) next.get();
      const int following = band + 1;
      if (following * chunk_rows < rows) {
        const std::span<std::uint8_t> into = band_span(following);
        const int count = count_of(following);
        // A thread of its own, not the pool's: a reader may one day wait on the pool itself.
        if (ahead)
          next = std::async(std::launch::async, [&read, into, count] { read(into, count); });
        else
          read(into, count);
      }
      map(buffers[band % 2].data(), band * chunk_rows, count_of(band));
    }
  } catch (...) {
    // The read in flight writes into these buffers.
    if (next.valid()) next.wait();
    throw;
  }
}

}  // namespace tilecast
