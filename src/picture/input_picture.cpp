#include "picture/input_picture.h"

#include "picture/input_kind.h"

#include <array>
#include <cstdlib>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/image_buffer.h"
#include "palette/colour_match.h"
#include "palette/transparency_rules.h"
#include "pcx/pcx.h"
#include "pcx/pcx_source.h"
#include "png/png.h"
#include "png/png_format.h"
#include "png/png_stream_reader.h"

namespace tilecast {
namespace {

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint8_t kClear = 0;


using EntryMap = std::array<std::uint8_t, 256>;

// Where each entry of `file_palette` lies in `active` when the two hold the
// same 256 colours in another order; nothing when they differ in any colour.
// Entries that keep their place are matched first; among equal colours
// elsewhere, the nearest free index (an editor that moves one entry shifts
// its neighbours by one).
std::optional<EntryMap> Reordering(const Palette& file_palette, const Palette& active) {
  const auto colour = [](const Palette& palette, int entry) {
    const std::size_t at = static_cast<std::size_t>(entry) * 3;
    return std::array<std::uint8_t, 3>{palette[at], palette[at + 1], palette[at + 2]};
  };
  EntryMap map{};
  std::array<bool, 256> placed{};
  std::array<bool, 256> taken{};
  for (int e = 0; e < 256; ++e)
    if (colour(file_palette, e) == colour(active, e)) {
      map[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(e);
      placed[static_cast<std::size_t>(e)] = taken[static_cast<std::size_t>(e)] = true;
    }
  for (int e = 0; e < 256; ++e) {
    if (placed[static_cast<std::size_t>(e)]) continue;
    int best = -1;
    for (int a = 0; a < 256; ++a)
      if (!taken[static_cast<std::size_t>(a)] && colour(active, a) == colour(file_palette, e) &&
          (best < 0 || std::abs(a - e) < std::abs(best - e)))
        best = a;
    if (best < 0) return std::nullopt;  // a colour the active palette lacks, or holds fewer times
    map[static_cast<std::size_t>(e)] = static_cast<std::uint8_t>(best);
    taken[static_cast<std::size_t>(best)] = true;
  }
  return map;
}

// An editor may save a sheet's palette in its own order (GIMP moves a PNG's
// transparent entry to index 0 and shifts the ones before it): when the
// sheet's palette is the active one reordered, its pixels and entries go back
// to the active palette's order. Any other palette leaves the indices as they
// stand (or, with -pal, to colour matching, which has already run).
void RestoreActiveOrder(const RunSettings& state, PictureInfo& info, ImageBuffer& picture) {
  if (!info.has_palette || info.palette == state.palette) return;
  const std::optional<EntryMap> map = Reordering(info.palette, state.palette);
  if (!map) return;
  for (std::uint8_t& pixel : picture.pixels) pixel = (*map)[pixel];
  std::array<std::uint8_t, 256> alpha{};
  for (std::size_t e = 0; e < alpha.size(); ++e) alpha[(*map)[e]] = info.alpha[e];
  info.alpha = alpha;
  info.palette = state.palette;
}

// The source's picture in indices of the active palette: matched by colour
// where -pal asks for it, else as the file has it (for a sheet, put back in
// the active palette's order when that is all that differs). Either way the
// picture's transparent entries become one transparent index.
InputPicture ReadMatchedPicture(const RunSettings& state, PictureSource& source, const RefusalWords& words,
                                HeaderCheck check_header, bool sheet, const SheetKnowledgeFor& know) {
  if (check_header != nullptr) check_header(state, source.Info());
  const std::optional<SheetKnowledge> known =
      know ? std::optional<SheetKnowledge>(know(source.Info().width, source.Info().height)) : std::nullopt;
  const std::unique_ptr<PictureSource> matched =
      MatchToActivePalette(state, source, words, known ? &*known : nullptr);
  PictureSource& indexed = matched ? *matched : source;
  InputPicture input{ReadWholePicture(indexed), std::nullopt};
  PictureInfo info = indexed.Info();
  if (sheet) RestoreActiveOrder(state, info, input.picture);
  input.transparent_index =
      StoreTransparentEntries(state, info, input.picture, words.first_line, known ? &*known : nullptr);
  return input;
}

// "indexed PCX, 8 bits", "indexed PCX, 4 bits in 4 planes", "24-bit colour (3 planes) PCX".
std::string KindOfPcx(const PcxSource& source) {
  const pcx::PcxLayout& layout = source.Layout();
  if (source.Info().kind == PictureInfo::Kind::kTruecolour) return layout.TruecolourKind() + " PCX";
  std::string kind = "indexed PCX, " + Counted(static_cast<std::uint64_t>(layout.IndexBits()), "bit");
  if (layout.planes > 1) kind += " in " + std::to_string(layout.planes) + " planes";
  return kind;
}

InputPicture ReadOpenedPicture(const RunSettings& state, OpenedPicture& opened, HeaderCheck check_header, bool sheet,
                               const SheetKnowledgeFor& know = nullptr) {
  return ReadMatchedPicture(state, *opened.source, opened.Words(), check_header, sheet, know);
}

}  // namespace

ConversionPath OpenedPicture::WholePath() const {
  if (!left_to_libspng.empty()) return {kWholeFile, left_to_libspng + ", read by libspng"};
  return {kWholePicture, kind};
}

OpenedPicture OpenPictureFile(ByteSource& input, std::size_t piece) {
  OpenedPicture opened;
  if (KindOfInput(input, 0) == InputKind::kPng) {
    opened.png = true;
    StreamedPngOpening streamed = OpenStreamedPngOrSayWhy(input);
    opened.kind = std::move(streamed.kind);
    opened.source = std::move(streamed.source);
    if (!opened.source) {
      // libspng reads the file whole, from memory.
      opened.left_to_libspng = std::move(streamed.left_to_libspng);
      opened.kind = opened.left_to_libspng;
      opened.whole = ReadAllBytes(input);
      opened.source = OpenLibspngSource(opened.whole);
    }
    return opened;
  }
  auto source = piece == 0 ? std::make_unique<PcxSource>(input) : std::make_unique<PcxSource>(input, piece);
  // 24-bit and 32-bit pictures are refused in their own names.
  opened.truecolour_kind = source->Layout().TruecolourKind();
  opened.kind = KindOfPcx(*source);
  opened.source = std::move(source);
  return opened;
}

ImageBuffer ReadWholePicture(PictureSource& source) {
  const PictureInfo& info = source.Info();
  ImageBuffer picture = NewUnfilledImageBuffer(info.width, info.height);
  source.ReadRows(picture.pixels, info.height);
  return picture;
}

namespace {

struct TransparentEntries {
  int first_clear = -1;  // the first fully transparent entry; -1 for none
  bool any_partial = false;
};

TransparentEntries FindTransparentEntries(const PictureInfo& info) {
  TransparentEntries found;
  for (int entry = 0; entry < 256; ++entry) {
    const std::uint8_t alpha = info.alpha[static_cast<std::size_t>(entry)];
    if (alpha == kClear && found.first_clear < 0) found.first_clear = entry;
    found.any_partial = found.any_partial || (alpha != kClear && alpha != kOpaque);
  }
  return found;
}

bool IsPartlyTransparent(std::uint8_t alpha) { return alpha != kClear && alpha != kOpaque; }

[[noreturn]] void RefusePartlyTransparent(const std::array<std::uint8_t, 256>& alpha, int x, int y, std::uint8_t entry,
                                          const char* refusal_line, const SheetKnowledge* sheet = nullptr) {
  // In a sheet, the frame and the pixel's place in it.
  const std::string pixel =
      sheet != nullptr && sheet->place
          ? "the pixel at " + sheet->place(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y))
          : "pixel " + std::to_string(x) + ", " + std::to_string(y);
  FatalError(ErrorDetail(pixel + " has palette entry " +
                         std::to_string(entry) + ", which is partly transparent (alpha " +
                         std::to_string(alpha[entry]) +
                         "): only fully transparent and opaque entries can be stored"),
             "%s", refusal_line);
}

// Each entry's index once the fully transparent ones are given one index;
// `moves` says whether any pixel changes.
std::array<std::uint8_t, 256> TransparentRemap(const RunSettings& state, const PictureInfo& info,
                                               int first_clear, int& target, bool& moves) {
  // A transcol outside 0..255 names no index; the file's own entry serves then.
  target = TranscolIndex(state).value_or(first_clear);
  std::array<std::uint8_t, 256> remap{};
  moves = false;
  for (int entry = 0; entry < 256; ++entry) {
    const bool clear = info.alpha[static_cast<std::size_t>(entry)] == kClear;
    remap[static_cast<std::size_t>(entry)] = static_cast<std::uint8_t>(clear ? target : entry);
    moves = moves || (clear && entry != target);
  }
  return remap;
}

// The entries' alpha as the run takes it: under -remap, below 128 is
// transparent and the rest opaque (see OpacityOf).
PictureInfo WithRunAlpha(const RunSettings& state, const PictureInfo& info) {
  PictureInfo taken = info;
  for (std::uint8_t& alpha : taken.alpha) {
    const Opacity opacity = OpacityOf(alpha, state.remap);
    if (opacity != Opacity::kPartly) alpha = opacity == Opacity::kClear ? kClear : kOpaque;
  }
  return taken;
}

}  // namespace

std::optional<int> StoreTransparentEntries(const RunSettings& state, const PictureInfo& file_info,
                                           ImageBuffer& picture, const char* refusal_line, const SheetKnowledge* sheet) {
  const PictureInfo info = WithRunAlpha(state, file_info);
  const TransparentEntries found = FindTransparentEntries(info);
  if (found.any_partial) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* row = picture.Row(y);
      for (int x = 0; x < picture.width; ++x)
        if (IsPartlyTransparent(info.alpha[row[x]])) RefusePartlyTransparent(info.alpha, x, y, row[x], refusal_line, sheet);
    }
  }
  if (found.first_clear < 0) return std::nullopt;
  int target = 0;
  bool moves = false;
  const std::array<std::uint8_t, 256> remap = TransparentRemap(state, info, found.first_clear, target, moves);
  if (moves)
    for (std::uint8_t& pixel : picture.pixels) pixel = remap[pixel];
  return target;
}

TransparentEntriesSource::TransparentEntriesSource(const RunSettings& state, PictureSource& source,
                                                   const char* refusal_line)
    : source_(source), refusal_line_(refusal_line) {
  const PictureInfo info = WithRunAlpha(state, source.Info());
  alpha_ = info.alpha;
  const TransparentEntries found = FindTransparentEntries(info);
  check_partial_ = found.any_partial;
  if (found.first_clear < 0) return;
  int target = 0;
  remap_ = TransparentRemap(state, info, found.first_clear, target, moves_);
  index_ = target;
}

void TransparentEntriesSource::ReadRows(std::span<std::uint8_t> out, int rows) {
  source_.ReadRows(out, rows);
  const PictureInfo& info = source_.Info();
  const std::size_t width = static_cast<std::size_t>(info.width);
  if (check_partial_ && !first_partial_) {
    for (std::size_t at = 0; at < out.size(); ++at)
      if (IsPartlyTransparent(alpha_[out[at]])) {
        first_partial_ = PartialPixel{static_cast<int>(at % width), next_row_ + static_cast<int>(at / width), out[at]};
        break;
      }
  }
  next_row_ += rows;
  // Damage further on in the file, found while reading, comes first, as when the picture is read whole.
  if (first_partial_ && next_row_ == info.height)
    RefusePartlyTransparent(alpha_, first_partial_->x, first_partial_->y, first_partial_->entry, refusal_line_);
  if (moves_)
    for (std::uint8_t& pixel : out) pixel = remap_[pixel];
}

InputPicture ReadPictureFile(const RunSettings& state, ByteView file, HeaderCheck check_header) {
  MemoryByteSource input(file);
  return ReadPictureFile(state, input, check_header);
}

InputPicture ReadPictureFile(const RunSettings& state, ByteSource& input, HeaderCheck check_header) {
  OpenedPicture opened = OpenPictureFile(input);
  return ReadOpenedPicture(state, opened, check_header, false);
}

InputPicture ReadPictureFile(const RunSettings& state, OpenedPicture& opened, HeaderCheck check_header) {
  return ReadOpenedPicture(state, opened, check_header, false);
}

namespace {

// A sheet is cut into frames, not written whole: its size counts as a picture read.
void CheckSheetHeader(const RunSettings& state, const PictureInfo& info) {
  CheckInputPixels(state, static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height));
}

}  // namespace

ImageBuffer ReadSheetPicture(const RunSettings& state, ByteSource& input, int transparent_index,
                             const SheetKnowledgeFor& know) {
  OpenedPicture opened = OpenPictureFile(input);
  return ReadSheetPicture(state, opened, transparent_index, know);
}

ImageBuffer ReadSheetPicture(const RunSettings& state, OpenedPicture& opened, int transparent_index,
                             const SheetKnowledgeFor& know) {
  // The sheet's transparent entries take the manifest's index, whatever -transcol says.
  return ReadOpenedPicture(WithTransparentIndex(state, transparent_index), opened, CheckSheetHeader, true, know).picture;
}

ImageBuffer ReadSheetPicture(const RunSettings& state, ByteView file, int transparent_index,
                             const SheetKnowledgeFor& know) {
  MemoryByteSource input(file);
  return ReadSheetPicture(state, input, transparent_index, know);
}

}  // namespace tilecast
