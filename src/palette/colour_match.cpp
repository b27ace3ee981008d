#include "palette/colour_match.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "common/counted.h"
#include "common/fatal_error.h"

namespace tilecast {
namespace {

constexpr int kEntries = 256;
// The truecolour rows read from the wrapped source at a time: enough to keep
// the loop busy, little beside the picture.
constexpr std::size_t kScratchBytes = std::size_t{1} << 20;

// Why a pixel cannot be handed out as an index of the active palette.
enum Problem : std::uint8_t {
  kNoProblem = 0,
  kOutsidePalette,      // an opaque colour the active palette does not hold
  kPartlyOpaque,        // DC6 pixels are opaque or transparent, nothing between
  kTransparentNoIndex,  // fully transparent, but no -transcol says which index means transparent
  kProblemKinds,
  kAmbiguous,  // not a problem: a colour the active palette holds at several indices
};

std::uint32_t ColourOf(const Palette& palette, int index) {
  return PackColour(palette.data() + 3 * static_cast<std::size_t>(index));
}

// The first pixel of one kind of problem and how many pixels have it.
struct ProblemTally {
  std::uint64_t count = 0;
  std::uint64_t first_pixel = 0;  // row-major, from the top-left pixel
  std::uint32_t first_value = 0;  // its colour, or its alpha for kPartlyOpaque
};

class ColourMatchingSource final : public PictureSource {
 public:
  ColourMatchingSource(const ConversionState& state, PictureSource& inner, const char* refusal_line,
                       const SheetKnowledge* sheet)
      : inner_(inner),
        lookup_(state.palette),
        active_(state.palette),
        palette_file_(state.palette_file),
        refusal_line_(refusal_line),
        // The encoder makes transparent runs only of a -transcol from 0 to 255.
        transparent_(TranscolIndex(state).value_or(-1)),
        sheet_(sheet),
        // One index a pixel, or it is no record of this picture.
        written_(sheet != nullptr && sheet->written.size() == static_cast<std::size_t>(inner.Info().width) *
                                                                  static_cast<std::size_t>(inner.Info().height)
                     ? &sheet->written
                     : nullptr),
        loss_console_(LossConsole(state)) {
    LinkEqualColours();
    const PictureInfo& from = inner_.Info();
    opaque_known_ = from.kind == PictureInfo::Kind::kIndexed
                        ? std::any_of(from.alpha.begin(), from.alpha.end(), [](std::uint8_t a) { return a != 255; })
                        : from.has_alpha;
    info_.width = from.width;
    info_.height = from.height;
    info_.kind = PictureInfo::Kind::kIndexed;
    info_.has_palette = true;
    info_.palette = active_;
    if (from.kind == PictureInfo::Kind::kIndexed) {
      BuildIndexMap(from);
    } else if (transparent_ >= 0) {
      info_.alpha[static_cast<std::size_t>(transparent_)] = 0;
    }
  }

  const PictureInfo& Info() const override { return info_; }

  void ReadRows(std::span<std::uint8_t> out, int rows) override {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    // A strip of the wrong size would be mapped outside the caller's buffer.
    if (rows < 0 || rows > info_.height - rows_done_ || out.size() != static_cast<std::size_t>(rows) * width)
      throw std::logic_error("ReadRows: strip does not fit the picture");
    const std::uint64_t first_pixel = static_cast<std::uint64_t>(rows_done_) * width;
    if (inner_.Info().kind == PictureInfo::Kind::kIndexed) {
      inner_.ReadRows(out, rows);
      MapIndexed(out, first_pixel);
    } else {
      ReadTruecolour(out, rows, first_pixel);
    }
    rows_done_ += rows;
    if (rows_done_ == info_.height) {
      RefuseWhenAnyProblem();
      ReportGuesses();
    }
  }

 private:
  // same_colour_next_[i]: the next index after i that holds i's colour, -1 for none.
  void LinkEqualColours() {
    same_colour_next_.fill(-1);
    for (int i = 0; i < kEntries; ++i)
      for (int j = i + 1; j < kEntries; ++j)
        if (ColourOf(active_, j) == ColourOf(active_, i)) {
          same_colour_next_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(j);
          break;
        }
  }

  bool SharesItsColour(int index) const {
    if (same_colour_next_[static_cast<std::size_t>(index)] >= 0) return true;
    for (int i = 0; i < index; ++i)
      if (ColourOf(active_, i) == ColourOf(active_, index)) return true;
    return false;
  }

  // The index of a pixel whose colour the palette holds at several indices,
  // `first` the lowest of them; see MatchToActivePalette.
  std::uint8_t ChooseAmong(int first, std::uint64_t pixel) {
    const std::uint32_t colour = ColourOf(active_, first);
    const int not_this = opaque_known_ ? transparent_ : -1;
    if (written_ != nullptr) {
      const int before = (*written_)[static_cast<std::size_t>(pixel)];
      if (before != not_this && ColourOf(active_, before) == colour) return static_cast<std::uint8_t>(before);
    }
    int chosen = -1, choices = 0;
    for (int i = first; i >= 0; i = same_colour_next_[static_cast<std::size_t>(i)])
      if (i != not_this) {
        if (chosen < 0) chosen = i;
        ++choices;
      }
    // Without transparency in the picture, the transparent index's colour is how it shows transparent pixels.
    if (not_this < 0 && transparent_ >= 0 && ColourOf(active_, transparent_) == colour) chosen = transparent_;
    if (chosen < 0) return static_cast<std::uint8_t>(first);  // the transparent index alone holds the colour
    if (choices > 1) ++guessed_;
    return static_cast<std::uint8_t>(chosen);
  }

  void ReportGuesses() const {
    if (guessed_ == 0) return;
    std::fprintf(loss_console_,
                 "%s: their colours stand at several indices of the palette, and no earlier index of theirs is "
                 "known: each took the lowest, never the transparent index for an opaque pixel\n",
                 Pixels(guessed_, "had its index guessed", "had their index guessed").c_str());
  }

  // One entry per index of the picture's own palette, so each pixel costs one lookup.
  void BuildIndexMap(const PictureInfo& from) {
    std::array<bool, kEntries> taken{};  // indices that visible entries map to
    bool any_clear = false;
    for (int index = 0; index < kEntries; ++index) {
      const std::size_t at = static_cast<std::size_t>(index);
      const std::uint32_t colour = ColourOf(from.palette, index);
      const std::uint8_t alpha = from.alpha[at];
      int target = -1;
      Problem problem = kNoProblem;
      if (alpha == 0) {
        any_clear = true;
        continue;  // given the transparent index below
      } else if (alpha != 255) {
        problem = kPartlyOpaque;
      } else if (ColourOf(active_, index) == colour && !(opaque_known_ && index == transparent_)) {
        target = index;  // the index holds the same colour already: it stays
      } else {
        target = lookup_.Find(colour);
        if (target < 0) problem = kOutsidePalette;
        if (target >= 0 && SharesItsColour(target)) problem = kAmbiguous;
      }
      if (target >= 0) taken[static_cast<std::size_t>(target)] = true;
      index_map_[at] = static_cast<std::uint8_t>(target < 0 ? 0 : target);
      entry_problem_[at] = problem;
      entry_value_[at] = problem == kPartlyOpaque ? alpha : colour;
      any_entry_problem_ = any_entry_problem_ || problem != kNoProblem;
      if (problem == kAmbiguous) entry_problem_[at] = kNoProblem, entry_ambiguous_[at] = true;
    }
    if (!any_clear) return;
    if (transparent_ < 0) transparent_ = FreeIndex(from, taken);
    info_.alpha[static_cast<std::size_t>(transparent_)] = 0;
    for (std::size_t at = 0; at < kEntries; ++at)
      if (from.alpha[at] == 0) index_map_[at] = static_cast<std::uint8_t>(transparent_);
  }

  // Without -transcol, transparent pixels need an index that no visible pixel
  // takes: the file's own first transparent entry when it is free, else the
  // first free index. At most 255 entries are visible, so one is free.
  static int FreeIndex(const PictureInfo& from, const std::array<bool, kEntries>& taken) {
    for (std::size_t at = 0; at < kEntries; ++at)
      if (from.alpha[at] == 0 && !taken[at]) return static_cast<int>(at);
    for (std::size_t at = 0; at < kEntries; ++at)
      if (!taken[at]) return static_cast<int>(at);
    return 0;  // not reached: a transparent entry leaves an index free
  }

  void MapIndexed(std::span<std::uint8_t> pixels, std::uint64_t first_pixel) {
    if (!any_entry_problem_) {
      for (std::uint8_t& pixel : pixels) pixel = index_map_[pixel];
      return;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::uint8_t index = pixels[i];
      if (entry_problem_[index] != kNoProblem) {
        Note(static_cast<Problem>(entry_problem_[index]), first_pixel + i, entry_value_[index]);
        pixels[i] = ProblemIndex();
        continue;
      }
      pixels[i] = entry_ambiguous_[index] ? ChooseAmong(index_map_[index], first_pixel + i) : index_map_[index];
    }
  }

  // Reads the wrapped source's four-byte pixels a few rows at a time and maps them into `out`.
  void ReadTruecolour(std::span<std::uint8_t> out, int rows, std::uint64_t first_pixel) {
    const std::size_t width = static_cast<std::size_t>(info_.width);
    const std::size_t rgba_row = inner_.Info().RowBytes();
    const int chunk_rows = static_cast<int>(std::clamp<std::size_t>(kScratchBytes / std::max<std::size_t>(rgba_row, 1),
                                                                    1, static_cast<std::size_t>(std::max(rows, 1))));
    try {
      scratch_.resize(static_cast<std::size_t>(chunk_rows) * rgba_row);
    } catch (const std::bad_alloc&) {
      FatalError("Not enough memory\n");
    }
    for (int done = 0; done < rows;) {
      const int count = std::min(chunk_rows, rows - done);
      const std::size_t pixels = static_cast<std::size_t>(count) * width;
      inner_.ReadRows(std::span<std::uint8_t>(scratch_.data(), static_cast<std::size_t>(count) * rgba_row), count);
      MapTruecolour(scratch_.data(), out.data() + static_cast<std::size_t>(done) * width, pixels,
                    first_pixel + static_cast<std::uint64_t>(done) * width);
      done += count;
    }
  }

  // What makes it fast: most pixels repeat the one before (flat areas,
  // outlines), so the last pixel and its index are kept and only a change of
  // colour goes to the hash table. Problem pixels take the careful path each.
  void MapTruecolour(const std::uint8_t* rgba, std::uint8_t* out, std::size_t pixels, std::uint64_t first_pixel) {
    std::uint32_t last_pixel = 0;
    std::uint8_t last_index = 0;
    bool last_valid = false;  // false also while the last pixel was a problem
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* at = rgba + 4 * i;
      const std::uint32_t pixel = PackColour(at) | static_cast<std::uint32_t>(at[3]) << 24;
      if (last_valid && pixel == last_pixel) {
        out[i] = last_index;
        continue;
      }
      last_pixel = pixel;
      const std::uint32_t alpha = pixel >> 24;
      int index = -1;
      if (alpha == 255) {
        index = lookup_.FindOpaque(pixel);
        if (index < 0) Note(kOutsidePalette, first_pixel + i, pixel & 0xFFFFFF);
        // A colour at several indices is chosen pixel by pixel: the next pixel may have had another.
        if (index >= 0 && SharesItsColour(index)) {
          out[i] = ChooseAmong(index, first_pixel + i);
          last_valid = false;
          continue;
        }
      } else if (alpha == 0) {
        index = transparent_;
        if (index < 0) Note(kTransparentNoIndex, first_pixel + i, 0);
      } else {
        Note(kPartlyOpaque, first_pixel + i, alpha);
      }
      last_valid = index >= 0;
      last_index = last_valid ? static_cast<std::uint8_t>(index) : ProblemIndex();
      out[i] = last_index;
    }
  }

  // What a pixel that cannot be matched becomes: nothing, unless it is one that
  // is left out (between a sheet's cells), which must not show.
  std::uint8_t ProblemIndex() const { return static_cast<std::uint8_t>(transparent_ >= 0 ? transparent_ : 0); }

  void Note(Problem problem, std::uint64_t pixel, std::uint32_t value) {
    const std::uint64_t width = static_cast<std::uint64_t>(info_.width);
    // A sheet's pixels between the cells are left out: what they hold does not matter.
    if (sheet_ != nullptr && sheet_->in_no_frame && sheet_->in_no_frame(pixel % width, pixel / width)) return;
    ProblemTally& tally = tallies_[problem];
    if (tally.count++ == 0) {
      tally.first_pixel = pixel;
      tally.first_value = value;
    }
  }

  // "1 pixel is", "2 pixels are".
  static std::string Pixels(std::uint64_t count, const char* one, const char* many) {
    return Counted(count, "pixel") + " " + (count == 1 ? one : many);
  }

  std::string Where(const ProblemTally& tally) const {
    const std::uint64_t width = static_cast<std::uint64_t>(info_.width);
    char text[64];
    std::snprintf(text, sizeof text, "x %llu, y %llu", static_cast<unsigned long long>(tally.first_pixel % width),
                  static_cast<unsigned long long>(tally.first_pixel / width));
    return text;
  }

  // One sentence for each kind of problem found, in order of importance.
  void RefuseWhenAnyProblem() const {
    std::string detail;
    auto add = [&detail](const std::string& sentence) { detail += (detail.empty() ? "" : ". ") + sentence; };
    const bool sheet_words = sheet_ != nullptr && !sheet_->outside_first_line.empty();
    if (const ProblemTally& tally = tallies_[kOutsidePalette]; tally.count > 0) {
      const std::uint32_t colour = tally.first_value;
      char first[64];
      std::snprintf(first, sizeof first, "%u,%u,%u", colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16);
      const std::string start = Pixels(tally.count, "has", "have") + " colours outside the palette of " +
                                palette_file_ + ", the first " + first + " (red, green, blue) ";
      if (sheet_words)
        add(start + "in " + SheetPlace(tally) +
            "; paint only with the palette's colours, or give -pal with the palette the sheet is painted in");
      else
        add(start + "at " + Where(tally) + "; without -pal the indices are taken as they stand");
    }
    if (const ProblemTally& tally = tallies_[kPartlyOpaque]; tally.count > 0) {
      add(Pixels(tally.count, "is", "are") + " partly transparent, the first at " + PlaceOf(tally) + " (alpha " +
          std::to_string(tally.first_value) + "); DC6 pixels are opaque or transparent: make them one or the other");
    }
    if (const ProblemTally& tally = tallies_[kTransparentNoIndex]; tally.count > 0) {
      add(Pixels(tally.count, "is", "are") + " transparent, the first at " + PlaceOf(tally) +
          "; give -transcol INDEX (0 to 255) to store them as transparent runs, with INDEX the colour index they "
          "stand for");
    }
    if (detail.empty()) return;
    // A sheet says what is wrong on its first line: scripts of pictures look for theirs, not this one.
    const bool outside = tallies_[kOutsidePalette].count > 0;
    FatalError(ErrorDetail(detail), "%s",
               (outside && sheet_words ? sheet_->outside_first_line : refusal_line_).c_str());
  }

  // In a sheet, the frame and the pixel's place in it.
  std::string PlaceOf(const ProblemTally& tally) const { return sheet_ != nullptr ? SheetPlace(tally) : Where(tally); }

  std::string SheetPlace(const ProblemTally& tally) const {
    const std::uint64_t width = static_cast<std::uint64_t>(info_.width);
    return sheet_->place ? sheet_->place(tally.first_pixel % width, tally.first_pixel / width) : Where(tally);
  }

  PictureSource& inner_;
  PictureInfo info_;
  const PaletteLookup lookup_;
  const Palette active_;
  const std::string palette_file_;
  const std::string refusal_line_;
  int transparent_;  // the index transparent pixels take; -1 while none is known

  std::array<std::uint8_t, kEntries> index_map_{};
  std::array<std::uint8_t, kEntries> entry_problem_{};
  std::array<std::uint32_t, kEntries> entry_value_{};
  std::array<bool, kEntries> entry_ambiguous_{};  // chosen pixel by pixel (ChooseAmong)
  bool any_entry_problem_ = false;
  std::array<std::int16_t, kEntries> same_colour_next_{};
  bool opaque_known_ = false;  // the picture's transparency says which pixels are opaque
  const SheetKnowledge* sheet_;
  const Bytes* written_;
  std::FILE* loss_console_;
  std::uint64_t guessed_ = 0;

  Bytes scratch_;
  int rows_done_ = 0;
  std::array<ProblemTally, kProblemKinds> tallies_{};
};

}  // namespace

int FirstIndexOf(const Palette& palette, std::uint32_t colour) {
  for (int index = 0; index < kEntries; ++index)
    if (ColourOf(palette, index) == colour) return index;
  return -1;
}

PaletteLookup::PaletteLookup(const Palette& palette) {
  // 256 entries in 4096 slots: an empty slot always ends a probe.
  for (int index = 0; index < kEntries; ++index) {
    const std::uint32_t colour = ColourOf(palette, index);
    const std::uint32_t key = colour | kOpaque;
    std::uint32_t slot = SlotOf(key);
    while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    if (keys_[slot] != 0) continue;  // a repeated colour: the first index keeps it
    keys_[slot] = key;
    indices_[slot] = static_cast<std::uint8_t>(index);
  }
}

std::unique_ptr<PictureSource> MatchToActivePalette(const ConversionState& state, PictureSource& source,
                                                    const RefusalWords& words, const SheetKnowledge* sheet) {
  const PictureInfo& info = source.Info();
  const bool palette_given = !state.palette_file.empty();
  if (info.kind == PictureInfo::Kind::kTruecolour) {
    if (!palette_given)
      FatalError(ErrorDetail(std::string(words.truecolour_kind) +
                             " holds colours, not indices; give -pal FILE with the palette they come from, and each "
                             "colour is matched to its index there"),
                 "%s", words.first_line);
    return std::make_unique<ColourMatchingSource>(state, source, words.first_line, sheet);
  }
  if (!palette_given || !info.has_palette) return nullptr;
  // The same palette: every index holds its colour already.
  if (info.palette == state.palette) return nullptr;
  return std::make_unique<ColourMatchingSource>(state, source, words.first_line, sheet);
}

}  // namespace tilecast
