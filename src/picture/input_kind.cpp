#include "picture/input_kind.h"

#include <algorithm>
#include <cctype>

#include "aseprite/aseprite.h"
#include "palette/palette_file.h"
#include "png/png.h"

namespace tilecast {
namespace {

bool StartsLikeJson(ByteSource& input, std::uint64_t json_reach) {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  // Blanks are looked through a piece at a time, and only as far as JSON may reach.
  const std::uint64_t end = std::min<std::uint64_t>(input.Size(), json_reach);
  for (std::uint64_t offset = 0; offset < end; offset += kPiece) {
    const ByteView piece = input.Read(offset, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - offset)));
    std::size_t at = 0;
    // A byte-order mark, as some editors write one.
    if (offset == 0 && piece.size() >= 3 && piece[0] == 0xEF && piece[1] == 0xBB && piece[2] == 0xBF) at = 3;
    while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t' || piece[at] == '\r' || piece[at] == '\n')) ++at;
    if (at < piece.size()) return piece[at] == '{';
  }
  return false;
}

// The letters after the name's last dot, in lower case; empty without a dot.
std::string ExtensionOf(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A text palette shows its kind in its first line; a raw one only in its size and its name.
bool IsPaletteFile(ByteSource& input, ByteView head, std::string_view name) {
  const PaletteFileKind kind = RecognisePaletteFile(head);
  if (kind == PaletteFileKind::kGimp || kind == PaletteFileKind::kJasc) return true;
  const std::string extension = ExtensionOf(name);
  return input.Size() == kPaletteSize && (extension == "pal" || extension == "act");
}

}  // namespace

InputKind KindOfInput(ByteSource& input, std::uint64_t json_reach, std::string_view name) {
  const ByteView head = input.Read(0, aseprite::kSniffBytes);
  if (aseprite::LooksLikeAseprite(head)) return InputKind::kAseprite;
  if (HasPngSignature(head)) return InputKind::kPng;
  if (IsPaletteFile(input, head, name)) return InputKind::kPalette;
  if (StartsLikeJson(input, json_reach)) return InputKind::kJson;
  return InputKind::kPcx;
}

bool HasAsepriteExtension(const std::string& name) {
  const std::string extension = ExtensionOf(name);
  return extension == "aseprite" || extension == "ase";
}

InputKind KindOfInput(ByteView file, std::uint64_t json_reach) {
  MemoryByteSource source(file);
  return KindOfInput(source, json_reach);
}

}  // namespace tilecast
