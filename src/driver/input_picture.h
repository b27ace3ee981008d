// The picture a conversion to DC6 starts from, and the sheet a sprite is
// rebuilt from: a PNG, recognised by its signature, or else a PCX file.
#pragma once

#include <optional>

#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

// Every row of an indexed source into one picture.
// "Not enough memory\n" when the picture cannot be had.
ImageBuffer ReadWholePicture(PictureSource& source);

// Pixels of palette entries that are fully transparent are all given one
// index, returned: the transcol setting when -transcol names an index, else
// the first such entry. Nothing when no entry is fully transparent. A pixel of
// an entry that is only partly transparent refuses the picture.
std::optional<int> StoreTransparentEntries(const ConversionState& state, const PictureInfo& info,
                                           ImageBuffer& picture);

struct InputPicture {
  ImageBuffer picture;
  std::optional<int> transparent_index;  // the index the file's own transparency asks for
};

// Decodes state.input_data as a picture of indices, after testing its size on
// the header, and sets image_width and image_height.
InputPicture ReadInputPicture(ConversionState& state);

// Decodes `file`, a sprite sheet, as ReadInputPicture decodes a picture,
// testing its size on the header against the run's pixel limit. Pixels of
// fully transparent palette entries (a PNG's tRNS) get `transparent_index`
// (0..255), the manifest's: an editor may have marked any entry transparent.
// A sheet whose palette is the active one in another order (GIMP saves it so)
// has its pixels put back in the active palette's order first.
ImageBuffer ReadSheetPicture(ConversionState& state, ByteView file, int transparent_index);

// While it lives, `index` (when there is one) is the transparent colour and
// transparency is on; the run's own -transcol setting comes back afterwards,
// so that the next input starts from it.
class InputTransparency {
 public:
  InputTransparency(ConversionState& state, std::optional<int> index);
  ~InputTransparency();
  InputTransparency(const InputTransparency&) = delete;
  InputTransparency& operator=(const InputTransparency&) = delete;

 private:
  ConversionState& state_;
  int transcol_;
  bool transparency_;
};

}  // namespace tilecast
