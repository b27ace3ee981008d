// The tallies of one picture's colour matching, and what is said of them once
// its last row is read: the refusal that counts every pixel that cannot be
// stored, or the notices of pixels given an index other than their colour's.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "common/state.h"
#include "palette/sheet_knowledge.h"

namespace tilecast {

// Why a pixel cannot be handed out as an index of the active palette.
enum class MatchProblem : std::uint8_t {
  kOutsidePalette,      // an opaque colour the active palette does not hold (without -remap)
  kPartlyOpaque,        // DC6 pixels are opaque or transparent, nothing between
  kTransparentNoIndex,  // fully transparent, but no -transcol says which index means transparent
};
inline constexpr std::size_t kMatchProblemKinds = 3;

// How the picture is named in what is said of it.
struct ReportWords {
  std::string refusal_line;  // the format's own first line, such as "Bad png file\n"
  std::string palette_file;  // the -pal file (or the manifest's palette); empty for the built-in one
  ColourRemap remap = ColourRemap::kRefuse;
};

class MatchReport {
 public:
  // `sheet` (may be null) says where a sheet's pixels lie.
  MatchReport(ReportWords words, int width, const SheetKnowledge* sheet, std::FILE* loss_console);

  // Pixels are numbered row-major from the top-left one.
  // A pixel that cannot be stored; `value` is its colour, or its alpha for kPartlyOpaque.
  void Problem(MatchProblem problem, std::uint64_t pixel, std::uint32_t value);
  // A pixel whose colour stands at several indices, the index taken a guess.
  void Guessed() { ++guessed_; }
  // A pixel of a colour outside the palette given the palette colour this far away (-remap).
  // Inline for a plain picture: it may be every pixel of it.
  void Moved(std::uint64_t pixel, std::int64_t squared_distance) {
    if (by_frame_) return MovedOnSheet(pixel, squared_distance);
    ++moved_in_picture_.count;
    if (squared_distance > moved_in_picture_.largest) moved_in_picture_.largest = squared_distance;
  }
  // `count` pixels of a picture that is no sheet so moved, at most `largest` away, counted elsewhere.
  void MovedInPicture(std::uint64_t count, std::int64_t largest) {
    moved_in_picture_.count += count;
    if (largest > moved_in_picture_.largest) moved_in_picture_.largest = largest;
  }
  // An opaque pixel of `colour`, which the palette holds only at the transparent index, given `index`.
  void KeptVisible(std::uint64_t pixel, std::uint32_t colour, int index);

  // Once the last row is read: the refusal when any pixel cannot be stored
  // (ends the run), else the notices, on the loss console (shown under -q),
  // unless `notices` is false (the caller refuses the picture next).
  void Finish(const Palette& active, int transparent, bool notices = true) const;

 private:
  struct ProblemTally {
    std::uint64_t count = 0;
    std::uint64_t first_pixel = 0;
    std::uint32_t first_value = 0;
  };
  struct MovedTally {
    std::uint64_t count = 0;
    std::int64_t largest = 0;  // squared distance
  };
  struct VisibleTally {
    std::uint64_t count = 0;
    int index = 0;
    std::map<int, bool> frames;  // the frames its pixels lie in
  };

  void MovedOnSheet(std::uint64_t pixel, std::int64_t squared_distance);
  // The frame of a sheet's pixel (-1 in none); 0 for a picture.
  int FrameOf(std::uint64_t pixel) const;
  std::string FrameName(int frame) const;
  std::string Where(std::uint64_t pixel) const;
  // Where(pixel), or in a sheet the frame and the place in it.
  std::string PlaceOf(std::uint64_t pixel) const;
  std::string PaletteName() const;
  void RefuseWhenAnyProblem() const;
  void PrintMoved() const;
  void PrintKeptVisible(const Palette& active, int transparent) const;

  ReportWords words_;
  std::uint64_t width_;
  const SheetKnowledge* sheet_;
  const bool by_frame_;  // a sheet that says which frame a pixel lies in
  std::FILE* loss_console_;
  std::array<ProblemTally, kMatchProblemKinds> problems_{};
  std::uint64_t guessed_ = 0;
  MovedTally moved_in_picture_;          // without a sheet
  std::map<int, MovedTally> moved_;      // by frame, on a sheet
  std::map<std::uint32_t, VisibleTally> kept_visible_;  // by colour
};

// The notice of `count` pixels of colours outside the palette that took its
// nearest colours under -remap, the farthest `largest` (squared) away, as a
// line; `where` begins it ("direction 0 frame 2: ", or empty).
std::string MovedNotice(const std::string& where, std::uint64_t count, std::int64_t largest,
                        const std::string& palette_file, ColourRemap remap);

// The notice of `count` opaque pixels of `colour`, which the palette holds
// only at the `transparent` index, given `index`, as a line; `frames` ends it
// (", in direction 0 frame 2", or empty).
std::string KeptVisibleNotice(const std::string& where, std::uint64_t count, std::uint32_t colour,
                              const std::string& palette_file, int transparent, int index, const Palette& active,
                              const std::string& frames);

// "1 pixel has", "2 pixels have".
std::string PixelCount(std::uint64_t count, const char* one, const char* many);

// A colour as "red,green,blue".
std::string ColourText(std::uint32_t colour);

}  // namespace tilecast
