#include "palette/palette_file.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/counted.h"
#include "common/fatal_error.h"
#include "common/file_input.h"
#include "palette/palette_text.h"
#include "pcx/pcx.h"
#include "pcx/pcx_format.h"
#include "png/png.h"
#include "png/png_format.h"

namespace tilecast {
namespace {

constexpr const char* kInvalid = "Invalid palette file\n";
constexpr const char* kAccepted =
    "-pal takes a 768-byte file of blue, green, red entries, a PCX file with a 256-colour palette at its end, a PNG "
    "file with a palette (PLTE), a GIMP palette or a JASC palette, and by its name a Photoshop .act, a Paint.NET .txt "
    "or a Lospec .hex palette";

// The largest GIMP or JASC palette read: 256 colours of the longest lines, and room for comments.
constexpr std::uint64_t kMaxTextPaletteBytes = std::uint64_t{1} << 20;
// How far into a PNG file its palette may lie.
constexpr std::uint64_t kMaxPngPaletteBytes = std::uint64_t{64} << 20;

constexpr std::string_view kGimpSignature = "GIMP Palette";
constexpr std::string_view kJascSignature = "JASC-PAL";
// Photoshop's colour table: 256 entries of red, green, blue, and in the longer
// form a big-endian count of the colours used and the transparent index.
namespace act {
constexpr std::size_t kShortSize = 768;
constexpr std::size_t kLongSize = 772;
constexpr std::size_t kCount = 768;
constexpr std::size_t kTransparentIndex = 770;
constexpr std::uint16_t kNoTransparentIndex = 0xFFFF;
}  // namespace act

std::uint16_t ReadU16BE(ByteView data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] << 8 | data[offset + 1]);
}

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
  Palette stored;
  std::copy_n(file.begin(), kPaletteSize, stored.begin());
  return SwapPalette(stored);
}

Palette ReadPcxPaletteFile(ByteView file) {
  if (std::optional<Palette> colours = ReadPcxPalette(file)) return *colours;
  char found[200];
  std::snprintf(found, sizeof found,
                "a PCX file (version %d, %s per pixel in %s) without a 256-colour palette at its end; "
                "give an 8-bit PCX file with one",
                file[pcx::header::kVersion], Counted(file[pcx::header::kBitsPerPixel], "bit").c_str(),
                Counted(file[pcx::header::kPlanes], "plane").c_str());
  Refuse(found);
}

Palette ReadPngPaletteFile(ByteView file) {
  std::string limit;
  if (std::optional<Palette> colours = ReadPngPalette(file, &limit)) return *colours;
  if (!limit.empty()) Refuse("a PNG file that libspng stops reading before its palette: " + limit);
  Refuse("a PNG file without a palette (PLTE), or damaged before it; give an indexed PNG");
}

// `file_size` decides the form: what was read of a longer file is its head.
Palette ReadActPalette(ByteView file, std::uint64_t file_size) {
  if (file_size != act::kShortSize && file_size != act::kLongSize)
    Refuse("a .act palette of " + std::to_string(file_size) +
           " bytes; a Photoshop .act file holds 768 bytes of red, green, blue entries, or 772 with a count and a "
           "transparent index");
  Palette colours{};
  std::size_t count = 256;
  if (file_size == act::kLongSize) {
    count = ReadU16BE(file, act::kCount);
    const std::uint16_t transparent = ReadU16BE(file, act::kTransparentIndex);
    // Entries beyond 256, or a transparent one beyond the count, would lie outside the table.
    if (count == 0 || count > 256)
      Refuse("a .act palette whose count of colours is " + std::to_string(count) + "; it must be 1 to 256");
    if (transparent != act::kNoTransparentIndex && transparent >= count)
      Refuse("a .act palette whose transparent index " + std::to_string(transparent) + " lies beyond its " +
             std::to_string(count) + " colours");
  }
  std::copy_n(file.begin(), 3 * count, colours.begin());
  return colours;
}

Palette ReadTextPalette(TextPalette parsed) {
  if (!parsed.problem.empty()) Refuse(parsed.problem);
  return parsed.colours;
}

std::string DescribeUnknown(ByteView file, std::uint64_t file_size) {
  char text[64];
  std::string found = Counted(file_size, "byte") + " beginning";
  bool printable = true;
  for (std::size_t i = 0; i < file.size() && i < kShownBytes; ++i) {
    std::snprintf(text, sizeof text, " %02X", file[i]);
    found += text;
    printable = printable && file[i] >= 0x20 && file[i] < 0x7F;
  }
  if (printable) found += " (\"" + std::string(file.begin(), file.begin() + std::min(file.size(), kShownBytes)) + "\")";
  return found + ", none of the palette kinds; " + kAccepted;
}

// A PCX file's palette lies in its last bytes; its header says whether it has
// one. Both are read aside: the pixels between them are never needed.
Bytes PcxHeaderAndTail(ByteSource& file) {
  constexpr std::size_t kTail = 1 + kPaletteSize;  // the marker and the entries
  const ByteView header = file.ReadAside(0, pcx::header::kSize);
  Bytes needed(header.begin(), header.end());
  const ByteView tail = file.ReadAside(file.Size() - kTail, kTail);
  needed.insert(needed.end(), tail.begin(), tail.end());
  return needed;
}

// A PNG file's PLTE comes before its image data: the chunks up to the header
// of the first IDAT are all libspng needs to find it.
Bytes PngChunksBeforeImageData(ByteSource& file) {
  constexpr std::size_t kChunkHead = png::kChunkLengthSize + png::kChunkTypeSize;
  std::uint64_t end = png::kSignature.size();
  for (;;) {
    const ByteView head = file.Read(end, kChunkHead);
    // A file that ends in a chunk header is read to its end: libspng says what is wrong.
    if (head.size() < kChunkHead) {
      end = file.Size();
      break;
    }
    end += kChunkHead;
    if (std::equal(head.begin() + png::kChunkLengthSize, head.end(), "IDAT")) break;
    end += std::uint64_t{ReadU32BE(head, 0)} + png::kChunkCrcSize;
    if (end >= file.Size()) {
      end = file.Size();
      break;
    }
    // More than libspng keeps of data besides the pixels: no palette is that far in.
    if (end > kMaxPngPaletteBytes)
      Refuse("a PNG file with more than " + std::to_string(kMaxPngPaletteBytes) +
             " bytes before its image data; save it without its text and other data besides the pixels");
  }
  const ByteView prefix = file.Read(0, static_cast<std::size_t>(end));
  return Bytes(prefix.begin(), prefix.end());
}

}  // namespace

PaletteFileKind PaletteKindOfName(const std::string& file_name) {
  const std::size_t dot = file_name.find_last_of("./\\");
  if (dot == std::string::npos || file_name[dot] != '.') return PaletteFileKind::kUnknown;
  std::string extension = file_name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "act") return PaletteFileKind::kAct;
  if (extension == "txt") return PaletteFileKind::kPaintNet;
  if (extension == "hex") return PaletteFileKind::kHex;
  return PaletteFileKind::kUnknown;
}

PaletteFileKind RecognisePaletteFile(ByteView file, PaletteFileKind named) {
  if (HasPngSignature(file)) return PaletteFileKind::kPng;
  if (BeginsWith(file, kGimpSignature)) return PaletteFileKind::kGimp;
  if (BeginsWith(file, kJascSignature)) return PaletteFileKind::kJasc;
  // The kinds without a signature of their own are known by their name.
  if (named == PaletteFileKind::kAct || named == PaletteFileKind::kPaintNet || named == PaletteFileKind::kHex)
    return named;
  // The raw file has no signature: any 768 bytes not taken above (no PCX file
  // with a palette block is that short).
  if (file.size() == kPaletteSize) return PaletteFileKind::kRaw;
  if (LooksLikePcx(file)) return PaletteFileKind::kPcx;
  return PaletteFileKind::kUnknown;
}

Palette DecodePaletteFile(ByteView file, PaletteFileKind named) { return DecodePaletteFile(file, file.size(), named); }

Palette DecodePaletteFile(ByteView file, std::uint64_t file_size, PaletteFileKind named) {
  Palette colours{};
  switch (RecognisePaletteFile(file, named)) {
    case PaletteFileKind::kAct:
      colours = ReadActPalette(file, file_size);
      break;
    case PaletteFileKind::kPaintNet:
      colours = ReadTextPalette(ParsePaintNetPalette(file));
      break;
    case PaletteFileKind::kHex:
      colours = ReadTextPalette(ParseHexPalette(file));
      break;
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
      Refuse(DescribeUnknown(file, file_size));
  }
  return colours;
}

Bytes PaletteBytesNeeded(ByteSource& file, std::size_t head_bytes, PaletteFileKind named) {
  const std::uint64_t size = file.Size();
  // The head must hold a PCX header and its palette block, and the raw file's
  // 768 bytes: a file no longer than that is read whole.
  head_bytes = std::max(head_bytes, pcx::header::kSize + 1 + kPaletteSize);
  const ByteView head = file.Read(0, head_bytes);
  const Bytes whole_head(head.begin(), head.end());
  // A small file is read whole; the kind of a larger one shows in its head.
  if (size <= head_bytes) return whole_head;
  switch (RecognisePaletteFile(whole_head, named)) {
    case PaletteFileKind::kPcx:
      return PcxHeaderAndTail(file);
    case PaletteFileKind::kPng:
      return PngChunksBeforeImageData(file);
    case PaletteFileKind::kGimp:
    case PaletteFileKind::kJasc:
    case PaletteFileKind::kPaintNet:
    case PaletteFileKind::kHex:
      // A text palette of 256 colours, comments and all, is far smaller.
      if (size > kMaxTextPaletteBytes)
        Refuse("a text palette of " + std::to_string(size) + " bytes, more than the " +
               std::to_string(kMaxTextPaletteBytes) + " bytes any palette of 256 colours takes");
      return ReadAllBytes(file);
    case PaletteFileKind::kRaw:
    case PaletteFileKind::kAct:  // its size alone refuses a file this long
    case PaletteFileKind::kUnknown:
      break;
  }
  // No kind it could be: the head serves to describe it.
  return whole_head;
}

Palette LoadPalette(const RunSettings& state, const std::string& file_name) {
  ErrorDetail reason;
  const std::unique_ptr<FileWindow> file = FileWindow::Open(file_name, &reason);
  if (!file) FatalError(reason, "Palette file not found %s\n", file_name.c_str());
  // Only the bytes the palette's kind needs are read: a PCX file's header and
  // end, a PNG file's chunks before its image data.
  const PaletteFileKind named = PaletteKindOfName(file_name);
  const Bytes needed = PaletteBytesNeeded(*file, kPaletteHeadBytes, named);
  const Palette colours = DecodePaletteFile(needed, file->Size(), named);
  std::fprintf(state.console, "Loading palette from %s\n", file_name.c_str());
  // The table's transparent index is not taken for -transcol: DC6 transparency is the run's to choose.
  const std::optional<int> transparent =
      RecognisePaletteFile(needed, named) == PaletteFileKind::kAct ? ActTransparentIndex(needed) : std::nullopt;
  if (transparent && TranscolIndex(state) != transparent)
    std::fprintf(state.console, "%s marks index %i transparent: give -transcol %i to store its pixels as transparent runs\n",
                 file_name.c_str(), *transparent, *transparent);
  return colours;
}

std::optional<int> ActTransparentIndex(ByteView file) {
  if (file.size() != act::kLongSize) return std::nullopt;
  const std::uint16_t index = ReadU16BE(file, act::kTransparentIndex);
  if (index == act::kNoTransparentIndex) return std::nullopt;
  return index;
}

}  // namespace tilecast
