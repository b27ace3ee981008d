// Colours matched back to the active palette. Editors keep colours, not
// indices: ImageMagick writes its own palette order, and a truecolour file has
// no indices at all. Wrapped around any picture reader, the adapter here hands
// out every pixel as the index that the active palette gives its colour.
// Its parts: colour_index.h finds a colour's index, match_report.h keeps the
// tallies and says what they show, sheet_knowledge.h is what a sheet's reader
// knows, transparency_rules.h decides what is transparent and where it goes.
#pragma once

#include <memory>

#include "common/picture_source.h"
#include "palette/colour_index.h"
#include "palette/sheet_knowledge.h"

namespace tilecast {

// How the refusals of one input format begin.
struct RefusalWords {
  const char* first_line;       // the format's own, such as "Bad pcx file\n"
  const char* truecolour_kind;  // what its truecolour pictures are, such as "24-bit colour (3 planes)"
};

// What the DC6 writer is to read in place of `source` (which must outlive
// it), so that it sees indices of the active palette (state.palette):
// - for an indexed picture without -pal, that carries no palette or the
//   active one: its indices stand (nothing, nullptr, unless the rule below
//   moves some);
// - with -pal, for an indexed picture with another palette and for every
//   truecolour picture, an adapter that maps each strip: a pixel keeps its
//   index where the active palette holds its colour there, and otherwise
//   takes the first index that holds it. Fully transparent pixels take the
//   -transcol index; in an indexed picture without -transcol, the file's own
//   first transparent entry, or when a visible colour takes that index, the
//   first index none takes. The adapter's Info().alpha marks that index as
//   its one fully transparent entry, for the caller to store as transparent.
// A colour the active palette lacks takes the nearest palette colour in
// OKLab under -remap (state.remap; with error diffusion for dither), else
// refuses the picture. Refuses with the format's first line and a line saying
// why and what to do: a truecolour picture without -pal, at once; a colour
// the active palette lacks, a partly transparent pixel, or transparent
// truecolour pixels without -transcol, once the last row has been mapped, so
// that the message can count them all (nothing has been written by then).
//
// Where the active palette holds a pixel's colour at several indices, the
// pixel takes its index in the sheet as written (see SheetKnowledge, when the
// caller knows it) if that index holds the colour; otherwise the lowest such
// index. One notice counts the pixels whose index was such a guess.
//
// A pixel that the picture's own transparency marks opaque never takes the
// transparent index: where its colour stands only there, it takes the
// nearest other colour, and a notice says so. In a picture without
// transparency, the transparent index's colour stands for transparent pixels.
std::unique_ptr<PictureSource> MatchToActivePalette(const RunSettings& state, PictureSource& source,
                                                    const RefusalWords& words,
                                                    const SheetKnowledge* sheet = nullptr);

}  // namespace tilecast
