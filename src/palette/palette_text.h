// The text palette formats: GIMP's .gpl, JASC's .pal, Paint.NET's .txt and
// Lospec's .hex. The parsers are strict (each line is a header, a comment or
// a colour) and bounded (line length, at most 256 colours, values 0 to 255).
#pragma once

#include <string>

#include "common/state.h"

namespace tilecast {

// The colours of a text palette, red-green-blue, entries it lacks black; or,
// when it is refused, what is wrong with it.
struct TextPalette {
  Palette colours{};
  std::string problem;  // empty when the palette was read
};

// "GIMP Palette", then optional "Name:" and "Columns:" lines, comments (#) and
// blank lines, and colour lines: red green blue, then an optional name.
TextPalette ParseGimpPalette(ByteView text);

// "JASC-PAL", "0100", the number of colours (1 to 256), then one line of
// red green blue per colour.
TextPalette ParseJascPalette(ByteView text);

// Paint.NET: comment lines beginning ";", blank lines, and colour lines of
// eight hexadecimal digits, AARRGGBB (the alpha is not kept: DC6 colours are
// opaque).
TextPalette ParsePaintNetPalette(ByteView text);

// Lospec's .hex: one colour a line, six hexadecimal digits RRGGBB (or #RRGGBB,
// as GIMP's text export writes); blank lines are skipped.
TextPalette ParseHexPalette(ByteView text);

}  // namespace tilecast
