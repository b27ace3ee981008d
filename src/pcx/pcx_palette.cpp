// The palette block after a PCX file's pixel codes: a marker byte, then 256
// entries of red, green, blue, ending the file.
#include <algorithm>

#include "pcx/pcx.h"
#include "pcx/pcx_format.h"

namespace tilecast {

std::optional<Palette> ReadPcxPalette(ByteView file) {
  // The block follows a whole header; a shorter file cannot hold both.
  if (file.size() < pcx::header::kSize + 1 + kPaletteSize) return std::nullopt;
  // Only version 5 files of 8 bits in one plane end in the block.
  if (file[pcx::header::kManufacturer] != pcx::kManufacturer || file[pcx::header::kVersion] != pcx::kVersion ||
      file[pcx::header::kBitsPerPixel] != pcx::kBitsPerPixel || file[pcx::header::kPlanes] > pcx::kPlanes)
    return std::nullopt;
  const std::size_t marker = file.size() - kPaletteSize - 1;
  if (file[marker] != pcx::kPaletteMarker) return std::nullopt;
  Palette palette;
  std::copy(file.begin() + static_cast<std::ptrdiff_t>(marker + 1), file.end(), palette.begin());
  return palette;
}

}  // namespace tilecast
