/*
 * Collects what goes wrong or is lost while a picture's pixels are matched to a palette, then
 * turns it into text. While rows are read, callers feed in problems, moves and kept-visible pixels
 * by row-major pixel number, and tallies grow without anything being printed. Finish comes after
 * the last row: any problem tally ends the run in one refusal, otherwise the notices go to the
 * loss console. With a sheet, its callbacks map a pixel to a frame, so that tallies and places are
 * given by frame and pixels between cells drop out. The free functions build the sentences and
 * need no report object.
 */
#include "palette/match_report.h"

#include <algorithm>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "palette/colour_index.h"
#include "palette/oklab.h"

namespace tilecast {
namespace {

// How many frames a notice names before it counts the rest.
constexpr std::size_t kFramesNamed = 6;

// Every value but kDither reads as "nearest", kRefuse included, so the word is meaningful just
// where a remap is in force.
const char* RemapWord(ColourRemap remap) { return remap == ColourRemap::kDither ? "dither" : "nearest"; }

std::string PaletteNamed(const std::string& palette_file) {
  return palette_file.empty() ? "the palette" : "the palette of " + palette_file;
}

}  // namespace

// `largest` is a squared distance in units of 1/16384: 67108864 is 8192 squared, so it prints as
// 0.5000.
std::string MovedNotice(const std::string& where, std::uint64_t count, std::int64_t largest,
                        const std::string& palette_file, ColourRemap remap) {
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.4f", OklabDistance(largest));
  return where + PixelCount(count, "took", "took") + " the nearest colours of " + PaletteNamed(palette_file) +
         " (-remap " + RemapWord(remap) + "), the largest OKLab distance " + distance + "\n";
}

// The caller supplies both verb forms; the singular goes with exactly 1, so 0 takes the plural.
std::string PixelCount(std::uint64_t count, const char* one, const char* many) {
  return Counted(count, "pixel") + " " + (count == 1 ? one : many);
}

// Red is the lowest byte: 0x010203 gives "3,2,1". Blue is not masked, so the top byte must be 0 or
// it would swell the blue figure.
std::string ColourText(std::uint32_t colour) {
  return std::to_string(colour & 0xFF) + "," + std::to_string((colour >> 8) & 0xFF) + "," +
         std::to_string(colour >> 16);
}

// The sheet is held by pointer, so it must outlive the report. `width` must be above zero, since
// pixel numbers are divided by it. A sheet without a frame_at callback is tallied like a plain
// picture.
MatchReport::MatchReport(ReportWords words, int width, const SheetKnowledge* sheet, std::FILE* loss_console)
    : words_(std::move(words)),
      width_(static_cast<std::uint64_t>(width)),
      sheet_(sheet),
      by_frame_(sheet != nullptr && sheet->frame_at),
      loss_console_(loss_console) {}

void MatchReport::Problem(MatchProblem problem, std::uint64_t pixel, std::uint32_t value) {
  // A sheet's pixels between the cells are left out: what they hold does not matter.
  if (sheet_ != nullptr && sheet_->in_no_frame && sheet_->in_no_frame(pixel % width_, pixel / width_)) return;
  // The enumerator's value is the slot, and RefuseWhenAnyProblem reads slots 0, 1 and 2 by number:
  // reordering MatchProblem would put the wrong sentence to a tally.
  ProblemTally& tally = problems_[static_cast<std::size_t>(problem)];
  // The old count is tested, so place and value stay those of the first call; pixels must be
  // reported in order for "the first" to be true.
  if (tally.count++ == 0) {
    tally.first_pixel = pixel;
    tally.first_value = value;
  }
}

// Splits the number into column and row: with a width of 100, pixel 205 is x 5, y 2. A negative
// result means no frame, and callers must test for it before using it as a key.
int MatchReport::FrameOf(std::uint64_t pixel) const {
  if (sheet_ == nullptr || !sheet_->frame_at) return 0;
  return sheet_->frame_at(pixel % width_, pixel / width_);
}

std::string MatchReport::FrameName(int frame) const {
  return sheet_ != nullptr && sheet_->frame_name ? sheet_->frame_name(frame) : "the picture";
}

void MatchReport::MovedOnSheet(std::uint64_t pixel, std::int64_t squared_distance) {
  const int frame = FrameOf(pixel);
  if (frame < 0) return;  // between the cells: never stored
  // The map makes a zeroed tally at a frame's first moved pixel, so frames without one have no
  // entry and get no notice.
  MovedTally& tally = moved_[frame];
  ++tally.count;
  tally.largest = std::max(tally.largest, squared_distance);
}

void MatchReport::KeptVisible(std::uint64_t pixel, std::uint32_t colour, int index) {
  const int frame = FrameOf(pixel);
  if (frame < 0) return;
  // Keyed by colour, so each colour gets one notice however many frames it lies in. The index is
  // overwritten by each pixel, which relies on a colour being given the same index throughout.
  VisibleTally& tally = kept_visible_[colour];
  ++tally.count;
  tally.index = index;
  tally.frames[frame] = true;
}

std::string MatchReport::Where(std::uint64_t pixel) const {
  return "x " + std::to_string(pixel % width_) + ", y " + std::to_string(pixel / width_);
}

std::string MatchReport::PlaceOf(std::uint64_t pixel) const {
  // In a sheet, the frame and the pixel's place in it.
  return sheet_ != nullptr && sheet_->place ? sheet_->place(pixel % width_, pixel / width_) : Where(pixel);
}

std::string MatchReport::PaletteName() const { return PaletteNamed(words_.palette_file); }

// The refusal comes before the test of `notices`, so a caller that wants no notices still has its
// problems refused.
void MatchReport::Finish(const Palette& active, int transparent, bool notices) const {
  RefuseWhenAnyProblem();
  if (!notices) return;
  if (guessed_ > 0)
    std::fprintf(loss_console_,
                 "%s: their colours stand at several indices of the palette, and no earlier index of theirs is "
                 "known: each took the lowest, never the transparent index for an opaque pixel\n",
                 PixelCount(guessed_, "had its index guessed", "had their index guessed").c_str());
  PrintKeptVisible(active, transparent);
  PrintMoved();
}

constexpr const char* kWithoutAntialiasing =
    "Antialiased drawing makes such pixels: draw with antialiasing off (ImageMagick +antialias, GIMP's Pencil "
    "tool), or give -remap nearest";

// One sentence for each kind of problem found, in order of importance.
void MatchReport::RefuseWhenAnyProblem() const {
  std::string detail;
  // Joins sentences with ". ", so none of those passed in may end in a full stop.
  auto add = [&detail](const std::string& sentence) { detail += (detail.empty() ? "" : ". ") + sentence; };
  // Without a first line of its own, a sheet is refused in the words for a plain picture.
  const bool sheet_words = sheet_ != nullptr && !sheet_->outside_first_line.empty();
  if (const ProblemTally& tally = problems_[0]; tally.count > 0) {
    const std::string start = PixelCount(tally.count, "has", "have") + " colours outside the palette of " +
                              words_.palette_file + ", the first " + ColourText(tally.first_value) +
                              " (red, green, blue) ";
    const std::string place = PlaceOf(tally.first_pixel);
    if (sheet_words)
      add(start + "in " + place +
          "; paint only with the palette's colours, give -remap nearest or -remap dither to take the nearest of them, "
          "or give -pal with the palette the sheet is painted in");
    else
      add(start + "at " + place +
          "; give -remap nearest or -remap dither to take the nearest colours of the palette; without -pal the "
          "indices are taken as they stand");
  }
  if (const ProblemTally& tally = problems_[1]; tally.count > 0) {
    add(PixelCount(tally.count, "is", "are") + " partly transparent, the first at " + PlaceOf(tally.first_pixel) +
        " (alpha " + std::to_string(tally.first_value) +
        "); DC6 pixels are opaque or transparent: make them one or the other, or give -remap, which takes alpha below "
        "128 as transparent");
  }
  if (const ProblemTally& tally = problems_[2]; tally.count > 0) {
    add(PixelCount(tally.count, "is", "are") + " transparent, the first at " + PlaceOf(tally.first_pixel) +
        "; give -transcol INDEX (0 to 255) to store them as transparent runs, with INDEX the colour index they "
        "stand for");
  }
  // With no problem found, control returns to Finish, which goes on to the notices.
  if (detail.empty()) return;
  // Blended colours and edges are what an antialiased brush or text leaves: say how to draw without it.
  if (problems_[0].count > 0 || problems_[1].count > 0) add(kWithoutAntialiasing);
  // A sheet says what is wrong on its first line: scripts of pictures look for theirs, not this one.
  const bool outside = problems_[0].count > 0;
  // The first line is passed as an argument to "%s", so a percent sign in it is not read as a
  // format.
  FatalError(ErrorDetail(detail), "%s",
             (outside && sheet_words ? sheet_->outside_first_line : words_.refusal_line).c_str());
}

void MatchReport::PrintKeptVisible(const Palette& active, int transparent) const {
  // Notices come in ascending order of the colour number, in which blue weighs most.
  for (const auto& [colour, tally] : kept_visible_) {
    std::string frames;
    if (sheet_ != nullptr && sheet_->frame_name) {
      std::size_t named = 0;
      // The map yields frames in ascending order, each once. With eight frames, six are named and
      // the text ends in " and 2 more frames".
      for (const auto& [frame, seen] : tally.frames) {
        if (named == kFramesNamed) break;
        frames += (named++ == 0 ? ", in " : ", ") + FrameName(frame);
      }
      if (tally.frames.size() > kFramesNamed)
        frames += " and " + std::to_string(tally.frames.size() - kFramesNamed) + " more frames";
    }
    std::fputs(KeptVisibleNotice("", tally.count, colour, words_.palette_file, transparent, tally.index, active, frames)
                   .c_str(),
               loss_console_);
  }
}

std::string KeptVisibleNotice(const std::string& where, std::uint64_t count, std::uint32_t colour,
                              const std::string& palette_file, int transparent, int index, const Palette& active,
                              const std::string& frames) {
  return where + PixelCount(count, "is opaque in", "are opaque in") + " " + ColourText(colour) +
         " (red, green, blue), which " + PaletteNamed(palette_file) + " holds only at the transparent index " +
         std::to_string(transparent) + ": they took index " + std::to_string(index) + " (" +
         ColourText(ColourOf(active, index)) + "), the nearest other colour" + frames + "\n";
}

void MatchReport::PrintMoved() const {
  const auto print = [this](const std::string& where, const MovedTally& tally) {
    std::fputs(MovedNotice(where, tally.count, tally.largest, words_.palette_file, words_.remap).c_str(),
               loss_console_);
  };
  // Moved fills one or the other: the picture's tally without frames, the map with them. The
  // picture's notice has no prefix, while a frame's begins with its name.
  if (moved_in_picture_.count > 0) print("", moved_in_picture_);
  for (const auto& [frame, tally] : moved_) print(FrameName(frame) + ": ", tally);
}

}  // namespace tilecast
