// Palette files as users have them, recognised by their content: the raw
// 768-byte table, a PCX or PNG picture's palette, a GIMP or a JASC palette;
// and by their name, then checked by content: Photoshop's .act, Paint.NET's
// .txt and Lospec's .hex.
#pragma once

#include <optional>
#include <string>

#include "common/byte_source.h"
#include "common/state.h"

namespace tilecast {

enum class PaletteFileKind {
  kRaw,   // exactly 768 bytes: 256 entries of blue, green, red
  kPcx,   // a PCX picture: the 256-colour block at its end
  kPng,   // a PNG picture: its PLTE chunk
  kGimp,  // text beginning "GIMP Palette"
  kJasc,  // text beginning "JASC-PAL"
  kAct,       // named .act: 256 entries of red, green, blue; 772 bytes with a count and a transparent index
  kPaintNet,  // named .txt: lines of AARRGGBB, ";" comments
  kHex,       // named .hex: lines of RRGGBB
  kUnknown,
};

// The kind a file's name says (.act, .txt, .hex, in any case); kUnknown for any other name.
PaletteFileKind PaletteKindOfName(const std::string& file_name);

// Which kind of palette file this is: by content, where a signature shows it
// (PNG, GIMP, JASC) or where `named` (from PaletteKindOfName) says nothing;
// else the named kind.
PaletteFileKind RecognisePaletteFile(ByteView file, PaletteFileKind named = PaletteFileKind::kUnknown);

// The palette the file holds, red-green-blue whatever the kind (the raw file
// is stored blue-green-red). Entries the file lacks are black.
// Ends the run with "Invalid palette file\n" and a line saying what was found
// when the file holds no palette that can be used.
Palette DecodePaletteFile(ByteView file, PaletteFileKind named = PaletteFileKind::kUnknown);

// How much of a palette file shows its kind; smaller files are read whole.
inline constexpr std::size_t kPaletteHeadBytes = std::size_t{64} << 10;

// The same for `file`, the bytes that PaletteBytesNeeded took from a file of
// `file_size` bytes.
Palette DecodePaletteFile(ByteView file, std::uint64_t file_size,
                          PaletteFileKind named = PaletteFileKind::kUnknown);

// The bytes of a palette file that its kind needs, read from `file`: a small
// file whole, a PCX file's header and last 769 bytes, a PNG file's chunks up
// to its image data, a text palette whole; the head of a file of no kind.
// Refuses a text palette, or a PNG palette's place, that no palette reaches.
// `head_bytes` is how much shows the kind (tests and fuzzing make it small).
Bytes PaletteBytesNeeded(ByteSource& file, std::size_t head_bytes = kPaletteHeadBytes,
                         PaletteFileKind named = PaletteFileKind::kUnknown);

// The transparent index that a 772-byte .act file names; nothing for any
// other file, or when it names none (0xFFFF).
std::optional<int> ActTransparentIndex(ByteView file);

// Loads the -pal file and returns its palette, for the run to make the active one.
// "Palette file not found %s\n" and the reason when it cannot be loaded;
// "Invalid palette file\n" and what was found when it holds no palette.
Palette LoadPalette(const RunSettings& state, const std::string& file_name);

}  // namespace tilecast
