#include "palette/colour_match.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/fatal_error.h"
#include "palette/band_matching.h"
#include "palette/error_diffusion.h"
#include "palette/match_report.h"
#include "palette/transparency_rules.h"

namespace tilecast {
namespace {

// The truecolour rows read from the wrapped source at a time: enough to keep
// the loop busy, little beside the picture.
constexpr std::size_t kScratchBytes = std::size_t{1} << 20;

// What becomes of the pixels of one entry of an indexed picture.
enum class EntryRule : std::uint8_t {
  kDirect,        // index_map_ says
  kAmbiguous,     // a colour at several indices: chosen pixel by pixel
  kProblem,       // cannot be stored: counted, and the picture refused
  kKeptVisible,   // opaque, its colour only at the transparent index: the nearest other
  kRemapped,      // a colour outside the palette, -remap nearest: index_map_ says, and it is counted
  kDithered,      // the same, -remap dither: pixel by pixel
  kLeftToRefuse,  // partly transparent while the indices stand: refused after this adapter, with no notice
};

// Whether the adapter matches colours, or only keeps opaque pixels off the
// transparent index while the indices stand.
enum class Matching { kByColour, kIndicesStand };

class ColourMatchingSource final : public PictureSource {
 public:
  ColourMatchingSource(const RunSettings& state, PictureSource& inner, const char* refusal_line,
                       const SheetKnowledge* sheet, Matching matching)
      : inner_(inner),
        matching_(matching),
        lookup_(state.palette),
        equal_(state.palette),
        active_(state.palette),
        remap_(state.remap),
        // The encoder makes transparent runs only of a -transcol from 0 to 255.
        transparent_(TranscolIndex(state).value_or(-1)),
        opaque_known_(PictureMarksOpacity(inner.Info())),
        on_sheet_(sheet != nullptr),
        written_(WrittenIndicesOf(sheet, inner.Info().width, inner.Info().height)),
        report_({refusal_line, state.palette_file, state.remap}, inner.Info().width, sheet, LossConsole(state)) {
    const PictureInfo& from = inner_.Info();
    if (matching_ == Matching::kIndicesStand) {
      info_ = from;
    } else {
      info_.width = from.width;
      info_.height = from.height;
      info_.kind = PictureInfo::Kind::kIndexed;
      info_.has_palette = true;
      info_.palette = active_;
    }
    if (from.kind == PictureInfo::Kind::kIndexed)
      BuildIndexMap(from);
    else if (transparent_ >= 0)
      info_.alpha[static_cast<std::size_t>(transparent_)] = 0;
  }

  const PictureInfo& Info() const override { return info_; }

  void ReadRows(std::span<std::uint8_t> out, int rows) override {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    // A strip of the wrong size would be mapped outside the caller's buffer.
    if (rows < 0 || rows > info_.height - rows_done_ || out.size() != static_cast<std::size_t>(rows) * width)
      throw std::logic_error("ReadRows: strip does not fit the picture");
    if (inner_.Info().kind == PictureInfo::Kind::kIndexed) {
      inner_.ReadRows(out, rows);
      MapIndexed(out, rows);
    } else {
      ReadTruecolour(out, rows);
    }
    if (rows_done_ == info_.height) report_.Finish(active_, transparent_, !refusal_follows_);
  }

 private:
  NearestColour& Nearest() {
    // Built once the transparent index is settled: it is never a nearest colour.
    if (!nearest_) {
      if (transparent_ >= 0) will_be_transparent_[static_cast<std::size_t>(transparent_)] = true;
      nearest_.emplace(active_, will_be_transparent_,
                       static_cast<std::uint64_t>(info_.width) * static_cast<std::uint64_t>(info_.height));
    }
    return *nearest_;
  }

  // One rule per entry of the picture's own palette, so each pixel costs one lookup.
  void BuildIndexMap(const PictureInfo& from) {
    if (matching_ == Matching::kIndicesStand) {
      for (std::size_t at = 0; at < kPaletteEntries; ++at) {
        index_map_[at] = static_cast<std::uint8_t>(at);
        if (OpacityOf(from.alpha[at], remap_) == Opacity::kPartly) rule_[at] = EntryRule::kLeftToRefuse;
      }
      KeepOffTransparentIndex(from);
      return;
    }
    std::array<bool, kPaletteEntries> taken{};  // indices that visible entries map to
    bool any_clear = false;
    for (int index = 0; index < kPaletteEntries; ++index) {
      const std::size_t at = static_cast<std::size_t>(index);
      const std::uint32_t colour = ColourOf(from.palette, index);
      entry_colour_[at] = colour;
      const Opacity opacity = OpacityOf(from.alpha[at], remap_);
      if (opacity == Opacity::kClear) {
        any_clear = true;
        clear_[at] = true;
        continue;  // given the transparent index below
      }
      if (opacity == Opacity::kPartly) {
        SetProblem(at, MatchProblem::kPartlyOpaque, from.alpha[at]);
        continue;
      }
      int target = -1;
      if (ColourOf(active_, index) == colour && !(opaque_known_ && index == transparent_)) {
        target = index;  // the index holds the same colour already: it stays
      } else {
        target = lookup_.Find(colour);
        if (target < 0 && remap_ == ColourRemap::kRefuse) SetProblem(at, MatchProblem::kOutsidePalette, colour);
        if (target < 0 && remap_ != ColourRemap::kRefuse) rule_[at] = EntryRule::kRemapped;
        if (target >= 0 && equal_.Shared(target)) rule_[at] = EntryRule::kAmbiguous;
      }
      if (target >= 0) taken[static_cast<std::size_t>(target)] = true;
      index_map_[at] = static_cast<std::uint8_t>(target < 0 ? 0 : target);
    }
    if (any_clear) {
      if (transparent_ < 0) transparent_ = FreeIndex(from, taken);
      info_.alpha[static_cast<std::size_t>(transparent_)] = 0;
      for (std::size_t at = 0; at < kPaletteEntries; ++at)
        if (clear_[at]) index_map_[at] = static_cast<std::uint8_t>(transparent_);
    }
    // Only now is the transparent index, which the nearest colour never is, settled.
    for (std::size_t at = 0; at < kPaletteEntries; ++at) {
      if (rule_[at] == EntryRule::kRemapped) {
        const NearestIndex nearest = Nearest().Find(entry_colour_[at]);
        index_map_[at] = static_cast<std::uint8_t>(nearest.index);
        entry_distance_[at] = nearest.squared_distance;
        if (remap_ == ColourRemap::kDither) rule_[at] = EntryRule::kDithered;
      } else if (rule_[at] == EntryRule::kDirect && !clear_[at] && opaque_known_ &&
                 index_map_[at] == transparent_) {
        KeepVisible(at);
      }
    }
  }

  // Without colour matching: an entry at the transparent index that the picture leaves opaque.
  void KeepOffTransparentIndex(const PictureInfo& from) {
    if (transparent_ < 0 || !opaque_known_) return;
    if (OpacityOf(from.alpha[static_cast<std::size_t>(transparent_)], remap_) != Opacity::kOpaque) return;
    const std::size_t at = static_cast<std::size_t>(transparent_);
    // Its index stands for the active palette's colour there.
    entry_colour_[at] = ColourOf(active_, transparent_);
    // The file's transparent entries take the transparent index after this adapter: they are no nearest colour.
    for (std::size_t entry = 0; entry < kPaletteEntries; ++entry)
      will_be_transparent_[entry] = OpacityOf(from.alpha[entry], remap_) == Opacity::kClear;
    KeepVisible(at);
  }

  void KeepVisible(std::size_t at) {
    rule_[at] = EntryRule::kKeptVisible;
    index_map_[at] = static_cast<std::uint8_t>(Nearest().Find(entry_colour_[at]).index);
  }

  void SetProblem(std::size_t at, MatchProblem problem, std::uint32_t value) {
    rule_[at] = EntryRule::kProblem;
    entry_problem_[at] = problem;
    entry_colour_[at] = value;
  }

  void MapIndexed(std::span<std::uint8_t> pixels, int rows) {
    const bool all_direct = std::all_of(rule_.begin(), rule_.end(), [](EntryRule r) { return r == EntryRule::kDirect; });
    if (all_direct) {
      for (std::uint8_t& pixel : pixels) pixel = index_map_[pixel];
      rows_done_ += rows;
      return;
    }
    const std::size_t width = static_cast<std::size_t>(info_.width);
    for (int row = 0; row < rows; ++row, ++rows_done_) {
      std::uint8_t* line = pixels.data() + static_cast<std::size_t>(row) * width;
      const std::uint64_t first_pixel = static_cast<std::uint64_t>(rows_done_) * width;
      bool any_dithered = false;
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t entry = line[x];
        const std::uint64_t pixel = first_pixel + x;
        switch (rule_[entry]) {
          case EntryRule::kDirect:
            line[x] = index_map_[entry];
            break;
          case EntryRule::kAmbiguous:
            line[x] = ChooseAmong(index_map_[entry], pixel, entry_colour_[entry]);
            break;
          case EntryRule::kProblem:
            report_.Problem(entry_problem_[entry], pixel, entry_colour_[entry]);
            line[x] = ProblemIndex();
            break;
          case EntryRule::kKeptVisible:
            line[x] = index_map_[entry];
            report_.KeptVisible(pixel, entry_colour_[entry], line[x]);
            break;
          case EntryRule::kRemapped:
            line[x] = index_map_[entry];
            report_.Moved(pixel, entry_distance_[entry]);
            break;
          case EntryRule::kLeftToRefuse:
            refusal_follows_ = true;
            break;
          case EntryRule::kDithered:
            DitherLater(x, entry_colour_[entry]);
            any_dithered = true;
            break;
        }
      }
      if (any_dithered) Dither(line, first_pixel);
    }
  }

  // The index of a pixel whose colour the palette holds at several indices,
  // `first` the lowest of them; see MatchToActivePalette.
  std::uint8_t ChooseAmong(int first, std::uint64_t pixel, std::uint32_t colour) {
    const int written = written_ != nullptr ? (*written_)[static_cast<std::size_t>(pixel)] : -1;
    const IndexChoice choice = ChooseAmongEqual(active_, equal_, first, written, transparent_, opaque_known_);
    if (choice.guessed) report_.Guessed();
    if (choice.index >= 0) return static_cast<std::uint8_t>(choice.index);
    const int other = Nearest().Find(colour).index;  // not reached: a shared colour has an index besides
    report_.KeptVisible(pixel, colour, other);
    return static_cast<std::uint8_t>(other);
  }

  // Reads the wrapped source's four-byte pixels a few rows at a time and maps them into `out`.
  void ReadTruecolour(std::span<std::uint8_t> out, int rows) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    const std::size_t rgba_row = inner_.Info().RowBytes();
    const int chunk_rows = static_cast<int>(std::clamp<std::size_t>(kScratchBytes / std::max<std::size_t>(rgba_row, 1),
                                                                    1, static_cast<std::size_t>(std::max(rows, 1))));
    strip_first_pixel_ = static_cast<std::uint64_t>(rows_done_) * width;
    strip_pixels_ = out.size();
    const unsigned lanes = BandLanesFor(rows, chunk_rows);
    // Dithering takes the rows in order, and a sheet's tallies go by frame: both are mapped here, read ahead.
    if (lanes > 0 && remap_ != ColourRemap::kDither && !on_sheet_) {
      ReadTruecolourInBands(out, rows, chunk_rows, lanes);
    } else if (lanes > 0) {
      RunReadAhead(
          rows, chunk_rows, rgba_row, [this](std::span<std::uint8_t> buffer, int count) { inner_.ReadRows(buffer, count); },
          [&](const std::uint8_t* rgba, int first_row, int count) { MapTruecolourRows(rgba, out, first_row, count); });
    } else {
      ReadTruecolourHere(out, rows, chunk_rows);
    }
    SettleWaiting(out);
  }

  // Rows of four-byte pixels mapped into the strip `out`, from its row `first_row` on.
  void MapTruecolourRows(const std::uint8_t* rgba, std::span<std::uint8_t> out, int first_row, int count) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    const std::size_t rgba_row = inner_.Info().RowBytes();
    for (int row = 0; row < count; ++row, ++rows_done_)
      MapTruecolourRow(rgba + static_cast<std::size_t>(row) * rgba_row,
                       out.data() + static_cast<std::size_t>(first_row + row) * width,
                       static_cast<std::uint64_t>(rows_done_) * width);
  }

  // A small strip, read and mapped a chunk at a time on this thread.
  void ReadTruecolourHere(std::span<std::uint8_t> out, int rows, int chunk_rows) {
    const std::size_t rgba_row = inner_.Info().RowBytes();
    try {
      scratch_.resize(static_cast<std::size_t>(chunk_rows) * rgba_row);
    } catch (const std::bad_alloc&) {
      FatalError("Not enough memory\n");
    }
    for (int done = 0; done < rows;) {
      const int count = std::min(chunk_rows, rows - done);
      inner_.ReadRows(std::span<std::uint8_t>(scratch_.data(), static_cast<std::size_t>(count) * rgba_row), count);
      MapTruecolourRows(scratch_.data(), out, done, count);
      done += count;
    }
  }

  // A large strip: its bands matched beside the reading (see band_matching.h),
  // their rows of other rules mapped here, in order, once each band is done.
  void ReadTruecolourInBands(std::span<std::uint8_t> out, int rows, int chunk_rows, unsigned lanes) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    const std::size_t rgba_row = inner_.Info().RowBytes();
    std::array<bool, kPaletteEntries> never_nearest = will_be_transparent_;
    if (transparent_ >= 0) never_nearest[static_cast<std::size_t>(transparent_)] = true;
    const BandRules rules{lookup_,
                          equal_,
                          active_,
                          transparent_,
                          opaque_known_,
                          remap_ == ColourRemap::kNearest,
                          never_nearest,
                          static_cast<std::uint64_t>(info_.width) * static_cast<std::uint64_t>(info_.height)};
    BandSteps steps;
    steps.read = [this](std::span<std::uint8_t> buffer, int count) { inner_.ReadRows(buffer, count); };
    steps.match = [&](BandLane& lane, const std::uint8_t* rgba, int first_row, int count) {
      lane.Match(rules, rgba, out.data() + static_cast<std::size_t>(first_row) * width, width, count);
    };
    steps.settle = [&](BandLane& lane, const std::uint8_t* rgba, int first_row, int count) {
      report_.MovedInPicture(lane.moved, lane.largest);
      for (int row = 0; row < count; ++row, ++rows_done_) {
        const BandRow& found = lane.rows[static_cast<std::size_t>(row)];
        if (found.careful)
          MapTruecolourRow(rgba + static_cast<std::size_t>(row) * rgba_row,
                           out.data() + static_cast<std::size_t>(first_row + row) * width,
                           static_cast<std::uint64_t>(rows_done_) * width);
        else
          alpha_seen_ = alpha_seen_ || found.alpha_seen;
      }
    };
    RunBands(rows, chunk_rows, rgba_row, lanes, steps);
  }

  // What makes it fast: most pixels repeat the one before (flat areas,
  // outlines), so the last pixel and its index are kept and only a change of
  // colour goes to the hash table, and a colour the palette lacks to the
  // cache of nearest colours. Problem pixels take the careful path each.
  void MapTruecolourRow(const std::uint8_t* rgba, std::uint8_t* out, std::uint64_t first_pixel) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    enum class Last { kNone, kDirect, kMoved } last = Last::kNone;
    std::uint32_t last_pixel = 0;
    std::uint8_t last_index = 0;
    std::int64_t last_distance = 0;
    bool any_dithered = false;
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint8_t* at = rgba + 4 * i;
      const std::uint32_t colour = PackColour(at);
      const std::uint32_t pixel = colour | static_cast<std::uint32_t>(at[3]) << 24;
      if (pixel == last_pixel && last != Last::kNone) {
        out[i] = last_index;
        if (last == Last::kMoved) report_.Moved(first_pixel + i, last_distance);
        continue;
      }
      last_pixel = pixel;
      last = Last::kNone;
      const Opacity opacity = OpacityOf(at[3], remap_);
      alpha_seen_ = alpha_seen_ || at[3] != 255;
      if (opacity == Opacity::kClear) {
        if (transparent_ < 0) report_.Problem(MatchProblem::kTransparentNoIndex, first_pixel + i, 0);
        out[i] = last_index = ProblemIndex();
        last = transparent_ >= 0 ? Last::kDirect : Last::kNone;
        continue;
      }
      if (opacity == Opacity::kPartly) {
        report_.Problem(MatchProblem::kPartlyOpaque, first_pixel + i, at[3]);
        out[i] = ProblemIndex();
        continue;
      }
      const int index = lookup_.FindOpaque(colour | 0xFF000000u);
      if (index >= 0 && equal_.Shared(index)) {
        // A colour at several indices is chosen pixel by pixel: the next pixel may have had another.
        out[i] = ChooseAmong(index, first_pixel + i, colour);
      } else if (index >= 0 && index == transparent_ && opaque_known_) {
        KeepVisibleOrWait(out, i, first_pixel);
      } else if (index >= 0) {
        out[i] = last_index = static_cast<std::uint8_t>(index);
        last = Last::kDirect;
      } else if (remap_ == ColourRemap::kNearest) {
        const NearestIndex nearest = Nearest().Find(colour);
        out[i] = last_index = static_cast<std::uint8_t>(nearest.index);
        last_distance = nearest.squared_distance;
        report_.Moved(first_pixel + i, last_distance);
        last = Last::kMoved;
      } else if (remap_ == ColourRemap::kDither) {
        DitherLater(i, colour);
        any_dithered = true;
      } else {
        report_.Problem(MatchProblem::kOutsidePalette, first_pixel + i, colour);
        out[i] = ProblemIndex();
      }
    }
    if (any_dithered) Dither(out, first_pixel);
  }

  // An opaque pixel in the colour of the transparent index alone. An alpha
  // channel that is 255 throughout says nothing (ImageMagick adds one to a
  // PCX it draws on): until a pixel that is not opaque shows, the pixel is
  // taken as the transparent colour, and put right once one does (truecolour
  // pictures are read whole, so that is before any pixel is handed on).
  void KeepVisibleOrWait(std::uint8_t* out, std::size_t x, std::uint64_t first_pixel) {
    if (alpha_seen_) {
      out[x] = static_cast<std::uint8_t>(Nearest().Find(ColourOf(active_, transparent_)).index);
      report_.KeptVisible(first_pixel + x, ColourOf(active_, transparent_), out[x]);
      return;
    }
    out[x] = static_cast<std::uint8_t>(transparent_);
    const std::size_t at = static_cast<std::size_t>(first_pixel + x - strip_first_pixel_);
    // One bit a pixel of the strip, made only when such a pixel shows.
    if (waiting_.empty()) waiting_.assign((strip_pixels_ + 7) / 8, 0);
    waiting_[at / 8] = static_cast<std::uint8_t>(waiting_[at / 8] | 1u << (at % 8));
  }

  // Once the strip is mapped: the waiting pixels kept visible, if the picture showed a pixel that is not opaque.
  void SettleWaiting(std::span<std::uint8_t> out) {
    if (waiting_.empty()) return;
    if (alpha_seen_) {
      const std::uint32_t colour = ColourOf(active_, transparent_);
      const std::uint8_t other = static_cast<std::uint8_t>(Nearest().Find(colour).index);
      for (std::size_t at = 0; at < out.size(); ++at)
        if ((waiting_[at / 8] >> (at % 8) & 1) != 0) {
          out[at] = other;
          report_.KeptVisible(strip_first_pixel_ + at, colour, other);
        }
    }
    waiting_.clear();
  }

  void DitherLater(std::size_t x, std::uint32_t colour) {
    if (!diffusion_) diffusion_.emplace(active_, info_.width);
    diffusion_->Mark(x, colour);
  }

  // The row's pixels set aside by DitherLater, given their indices and counted.
  void Dither(std::uint8_t* line, std::uint64_t first_pixel) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    diffusion_->Row(static_cast<int>(first_pixel / width), line, Nearest(),
                    [&](std::size_t x, std::int64_t distance) { report_.Moved(first_pixel + x, distance); });
  }

  // What a pixel that cannot be matched becomes: nothing, unless it is one that
  // is left out (between a sheet's cells), which must not show.
  std::uint8_t ProblemIndex() const { return static_cast<std::uint8_t>(transparent_ >= 0 ? transparent_ : 0); }

  PictureSource& inner_;
  const Matching matching_;
  PictureInfo info_;
  const PaletteLookup lookup_;
  const EqualColours equal_;
  const Palette active_;
  const ColourRemap remap_;
  int transparent_;  // the index transparent pixels take; -1 while none is known
  const bool opaque_known_;  // the picture's transparency says which pixels are opaque
  const bool on_sheet_;
  const Bytes* written_;
  MatchReport report_;
  std::optional<NearestColour> nearest_;
  std::array<bool, kPaletteEntries> will_be_transparent_{};  // indices never a nearest colour

  std::array<std::uint8_t, kPaletteEntries> index_map_{};
  std::array<EntryRule, kPaletteEntries> rule_{};
  std::array<MatchProblem, kPaletteEntries> entry_problem_{};
  std::array<std::uint32_t, kPaletteEntries> entry_colour_{};  // or its alpha, for a partly transparent entry
  std::array<std::int64_t, kPaletteEntries> entry_distance_{};
  std::array<bool, kPaletteEntries> clear_{};

  std::optional<ErrorDiffusion> diffusion_;  // made for the first pixel to dither

  bool refusal_follows_ = false;  // see kLeftToRefuse
  bool alpha_seen_ = false;  // a truecolour pixel that is not opaque has been read
  Bytes waiting_;            // see KeepVisibleOrWait
  std::uint64_t strip_first_pixel_ = 0;
  std::size_t strip_pixels_ = 0;

  Bytes scratch_;
  int rows_done_ = 0;
};

}  // namespace

std::unique_ptr<PictureSource> MatchToActivePalette(const RunSettings& state, PictureSource& source,
                                                    const RefusalWords& words, const SheetKnowledge* sheet) {
  const PictureInfo& info = source.Info();
  const bool palette_given = !state.palette_file.empty();
  if (info.kind == PictureInfo::Kind::kTruecolour) {
    if (!palette_given)
      FatalError(ErrorDetail(std::string(words.truecolour_kind) +
                             " holds colours, not indices; give -pal FILE with the palette they come from, and each "
                             "colour is matched to its index there"),
                 "%s", words.first_line);
    return std::make_unique<ColourMatchingSource>(state, source, words.first_line, sheet, Matching::kByColour);
  }
  // The same palette, or none: every index holds its colour already.
  if (!palette_given || !info.has_palette || info.palette == state.palette) {
    if (!TranscolIndexShowsInPicture(state, info)) return nullptr;
    return std::make_unique<ColourMatchingSource>(state, source, words.first_line, sheet, Matching::kIndicesStand);
  }
  return std::make_unique<ColourMatchingSource>(state, source, words.first_line, sheet, Matching::kByColour);
}

}  // namespace tilecast
