// What kind of file an input is, told from its first bytes alone, in one
// place for every path that reads one (streamed or whole).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_source.h"

namespace tilecast {

enum class InputKind {
  kPcx,       // anything that is none of the others: the PCX reader names what is wrong with it
  kPng,       // the PNG signature
  kAseprite,  // Aseprite's sprite file: its magic in the header and the first frame's
  kJson,      // '{' first, past blanks and a byte-order mark: a manifest or an Aseprite export
  kPalette,   // a palette file, as -pal reads one: a GIMP or JASC palette, or 768 bytes named .pal or .act
};

// The kind of `input`. JSON text is looked for only within `json_reach`
// bytes: blanks beyond them make no manifest. `name`, the file's name where
// it is known, tells a raw palette (768 bytes and no signature) from a picture.
InputKind KindOfInput(ByteSource& input, std::uint64_t json_reach, std::string_view name = {});

// True for a name ending in .aseprite or .ase, letters of either case.
bool HasAsepriteExtension(const std::string& name);

// The kind of a file already in memory.
InputKind KindOfInput(ByteView file, std::uint64_t json_reach);

}  // namespace tilecast
