// The picture a conversion to DC6 starts from, and the sheet a sprite is
// rebuilt from: a PNG, recognised by its signature, or else a PCX file.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "common/conversion_path.h"
#include "common/picture_source.h"
#include "common/state.h"
#include "palette/colour_match.h"

namespace tilecast {

// Every row of an indexed source into one picture.
// "Not enough memory\n" when the picture cannot be had.
ImageBuffer ReadWholePicture(PictureSource& source);

// Pixels of palette entries that are fully transparent are all given one
// index, returned: the transcol setting when -transcol names an index, else
// the first such entry. Nothing when no entry is fully transparent. Under
// -remap an entry of alpha below 128 counts as fully transparent, the rest as
// opaque. Otherwise, a pixel of an entry that is only partly transparent
// refuses the picture with `refusal_line` (the format's own, such as "Bad png
// file\n"); in a sheet, `sheet` names the frame the pixel lies in.
std::optional<int> StoreTransparentEntries(const RunSettings& state, const PictureInfo& info, ImageBuffer& picture,
                                           const char* refusal_line, const SheetKnowledge* sheet = nullptr);

// The rows of `source` (which must outlive it) with StoreTransparentEntries'
// rule applied a strip at a time: pixels of fully transparent entries get one
// index, Index(); a pixel of a partly transparent entry refuses the picture
// once its last row has been read, so that damage further on in the file is
// reported first, as when the picture is read whole.
class TransparentEntriesSource final : public PictureSource {
 public:
  // `refusal_line` begins the refusal of a partly transparent pixel (the format's own).
  TransparentEntriesSource(const RunSettings& state, PictureSource& source, const char* refusal_line);
  const PictureInfo& Info() const override { return source_.Info(); }
  void ReadRows(std::span<std::uint8_t> out, int rows) override;
  // The one index of the fully transparent entries; nothing when no entry is.
  std::optional<int> Index() const { return index_; }

 private:
  struct PartialPixel {
    int x;
    int y;
    std::uint8_t entry;
  };
  PictureSource& source_;
  std::array<std::uint8_t, 256> alpha_{};  // the entries' alpha as the run takes it (-remap)
  std::array<std::uint8_t, 256> remap_{};
  bool moves_ = false;
  const char* refusal_line_;
  bool check_partial_ = false;
  std::optional<int> index_;
  std::optional<PartialPixel> first_partial_;
  int next_row_ = 0;
};

struct InputPicture {
  ImageBuffer picture;
  std::optional<int> transparent_index;  // the index the file's own transparency asks for
};

// How refusals of PCX pictures begin, on either path.
inline constexpr RefusalWords kPcxRefusals = {"Bad pcx file\n", "24-bit colour (3 planes)"};
// How refusals of PNG pictures begin.
inline constexpr RefusalWords kPngRefusals = {"Bad png file\n", "a colour PNG (RGB, RGBA, grey with alpha or 16-bit)"};

// A picture file opened to be read, and which reader reads it: the streaming
// reader the common kind of PNG, libspng any other PNG from the file loaded
// whole, the PCX reader a PCX file. Only the headers are read so far.
struct OpenedPicture {
  std::unique_ptr<PictureSource> source;
  Bytes whole;  // the file, when libspng reads it (its source reads from here)
  bool png = false;
  std::string kind;             // "indexed PNG, 8 bits", "RGBA PNG", "indexed PCX, 8 bits", ...
  std::string left_to_libspng;  // why the streaming reader left the PNG to libspng; empty when it did not
  std::string truecolour_kind;  // a colour PCX as its refusals name it

  RefusalWords Words() const {
    return png ? kPngRefusals : RefusalWords{kPcxRefusals.first_line, truecolour_kind.c_str()};
  }
  // How the picture is read whole: by libspng from the loaded file, or a piece at a time.
  ConversionPath WholePath() const;
};

// Opens `input` (which must outlive the result): a PNG by its signature, else
// a PCX file, its pixel data read `piece` bytes at a time (0: the reader's own).
OpenedPicture OpenPictureFile(ByteSource& input, std::size_t piece = 0);

// Tests a picture's header before any pixel is decoded; ends the run through FatalError.
using HeaderCheck = void (*)(const RunSettings& state, const PictureInfo& info);

// A PNG (by its signature) or PCX file as a picture of indices of the active
// palette: matched by colour where -pal asks for it (see MatchToActivePalette),
// its transparent entries given one index. `check_header`, when not null,
// tests the size against the run's limits before any pixel is decoded.
InputPicture ReadPictureFile(const RunSettings& state, ByteView file, HeaderCheck check_header);
// The same read through `input`, a piece at a time where the kind allows.
InputPicture ReadPictureFile(const RunSettings& state, ByteSource& input, HeaderCheck check_header);
// The same for a file opened already.
InputPicture ReadPictureFile(const RunSettings& state, OpenedPicture& opened, HeaderCheck check_header);

// ReadPictureFile of a sprite sheet, its pixels tested against -maxpixels on
// its header (the frames' sizes are tested once the manifest is read). Pixels of fully transparent palette
// entries (a PNG's tRNS) get `transparent_index` (0..255), the manifest's: an
// editor may have marked any entry transparent. Without colour matching, a
// sheet whose palette is the active one in another order (GIMP saves it so)
// has its pixels put back in the active palette's order. `know`, when
// given, says for the sheet's size what the caller knows of it (see
// SheetKnowledge), for colour matching.
// The file is read through `input` a piece at a time, as an input picture is
// (a PNG that the streaming reader leaves to libspng whole); only the
// picture's pixels are held whole, as the sheet's frames are cut from them.
using SheetKnowledgeFor = std::function<SheetKnowledge(int width, int height)>;
ImageBuffer ReadSheetPicture(const RunSettings& state, ByteSource& input, int transparent_index,
                             const SheetKnowledgeFor& know = nullptr);
// The same for a file in memory.
ImageBuffer ReadSheetPicture(const RunSettings& state, ByteView file, int transparent_index,
                             const SheetKnowledgeFor& know = nullptr);
// The same for a file opened already.
ImageBuffer ReadSheetPicture(const RunSettings& state, OpenedPicture& opened, int transparent_index,
                             const SheetKnowledgeFor& know = nullptr);

}  // namespace tilecast
