#include "palette/palette_file.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/fatal_error.h"
#include "common/file_input.h"
#include "palette/palette_text.h"
#include "pcx/pcx.h"
#include "pcx/pcx_format.h"
#include "png/png.h"

namespace tilecast {
namespace {

constexpr const char* kInvalid = "Invalid palette file\n";
constexpr const char* kAccepted =
    "-pal takes a 768-byte file of blue, green, red entries, a PCX file with a 256-colour palette at its end, a PNG "
    "file with a palette (PLTE), a GIMP palette or a JASC palette";

constexpr std::string_view kGimpSignature = "GIMP Palette";
constexpr std::string_view kJascSignature = "JASC-PAL";
// How many leading bytes a message shows of a file it does not recognise.
constexpr std::size_t kShownBytes = 8;

bool BeginsWith(ByteView file, std::string_view text) {
  return file.size() >= text.size() && std::equal(text.begin(), text.end(), file.begin());
}

// Manufacturer 10, a known version and encoding: a PCX header, whether or not
// the file ends in a palette.
bool LooksLikePcx(ByteView file) {
  if (file.size() < pcx::header::kSize || file[pcx::header::kManufacturer] != pcx::kManufacturer) return false;
  const std::uint8_t version = file[pcx::header::kVersion];
  return (version == 0 || (version >= 2 && version <= pcx::kVersion)) && file[pcx::header::kEncoding] <= 1;
}

[[noreturn]] void Refuse(const std::string& found) { FatalError(ErrorDetail("found " + found), "%s", kInvalid); }

// Each reader hands back red-green-blue entries or ends the run.
Palette ReadRawPalette(ByteView file) {
  Palette colours;
  for (std::size_t entry = 0; entry < kPaletteSize; entry += 3) {
    colours[entry] = file[entry + 2];
    colours[entry + 1] = file[entry + 1];
    colours[entry + 2] = file[entry];
  }
  return colours;
}

Palette ReadPcxPaletteFile(ByteView file) {
  if (std::optional<Palette> colours = ReadPcxPalette(file)) return *colours;
  char found[200];
  std::snprintf(found, sizeof found,
                "a PCX file (version %d, %d bits per pixel in %d plane%s) without a 256-colour palette at its end; "
                "give an 8-bit PCX file with one",
                file[pcx::header::kVersion], file[pcx::header::kBitsPerPixel], file[pcx::header::kPlanes],
                file[pcx::header::kPlanes] == 1 ? "" : "s");
  Refuse(found);
}

Palette ReadPngPaletteFile(ByteView file) {
  std::string limit;
  if (std::optional<Palette> colours = ReadPngPalette(file, &limit)) return *colours;
  if (!limit.empty()) Refuse("a PNG file that libspng stops reading before its palette: " + limit);
  Refuse("a PNG file without a palette (PLTE), or damaged before it; give an indexed PNG");
}

Palette ReadTextPalette(TextPalette parsed) {
  if (!parsed.problem.empty()) Refuse(parsed.problem);
  return parsed.colours;
}

std::string DescribeUnknown(ByteView file) {
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes beginning", file.size());
  std::string found = text;
  bool printable = true;
  for (std::size_t i = 0; i < file.size() && i < kShownBytes; ++i) {
    std::snprintf(text, sizeof text, " %02X", file[i]);
    found += text;
    printable = printable && file[i] >= 0x20 && file[i] < 0x7F;
  }
  if (printable) found += " (\"" + std::string(file.begin(), file.begin() + std::min(file.size(), kShownBytes)) + "\")";
  return found + ", none of the palette kinds; " + kAccepted;
}

}  // namespace

PaletteFileKind RecognisePaletteFile(ByteView file) {
  if (HasPngSignature(file)) return PaletteFileKind::kPng;
  if (BeginsWith(file, kGimpSignature)) return PaletteFileKind::kGimp;
  if (BeginsWith(file, kJascSignature)) return PaletteFileKind::kJasc;
  // The raw file has no signature: any 768 bytes not taken above (no PCX file
  // with a palette block is that short).
  if (file.size() == kPaletteSize) return PaletteFileKind::kRaw;
  if (LooksLikePcx(file)) return PaletteFileKind::kPcx;
  return PaletteFileKind::kUnknown;
}

Palette DecodePaletteFile(ByteView file) {
  Palette colours{};
  switch (RecognisePaletteFile(file)) {
    case PaletteFileKind::kRaw:
      colours = ReadRawPalette(file);
      break;
    case PaletteFileKind::kPcx:
      colours = ReadPcxPaletteFile(file);
      break;
    case PaletteFileKind::kPng:
      colours = ReadPngPaletteFile(file);
      break;
    case PaletteFileKind::kGimp:
      colours = ReadTextPalette(ParseGimpPalette(file));
      break;
    case PaletteFileKind::kJasc:
      colours = ReadTextPalette(ParseJascPalette(file));
      break;
    case PaletteFileKind::kUnknown:
      Refuse(DescribeUnknown(file));
  }
  // Into stored order: the active palette is swapped to red-green-blue once, later.
  for (std::size_t entry = 0; entry < kPaletteSize; entry += 3) std::swap(colours[entry], colours[entry + 2]);
  return colours;
}

void LoadPalette(ConversionState& state, const std::string& file_name) {
  ErrorDetail reason;
  std::optional<Bytes> loaded = LoadFileData(file_name, &reason);
  if (!loaded) FatalError(reason, "Palette file not found %s\n", file_name.c_str());
  const Palette stored = DecodePaletteFile(*loaded);
  std::fprintf(state.console, "Loading palette from %s\n", file_name.c_str());
  state.palette = stored;
}

}  // namespace tilecast
