// PNG pictures: reading any PNG through libspng as a PictureSource, reading
// just a PNG's palette, and writing 8-bit indexed PNG files.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/output_folder.h"
#include "common/output_sink.h"
#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

// True when `file` begins with the eight bytes of the PNG signature.
bool HasPngSignature(ByteView file);

// Reads the header of a PNG file held in memory (which must outlive the
// source) and hands its rows out in strips:
// - indexed, 1 to 8 bits: the indices, with the PLTE colours as the palette
//   and the tRNS alphas as `alpha`;
// - grey of 1 to 8 bits: the grey values scaled to 8 bits as indices, without
//   a palette; a tRNS grey makes that value's alpha 0;
// - everything else (RGB, RGBA, grey with alpha, 16-bit grey): red, green,
//   blue and alpha rows (16-bit samples cut to their high byte).
// The common kind (see OpenStreamedPng; 8-bit RGB and RGBA among it) is read by the streaming reader, the
// rest by libspng. Refuses a damaged, cut or oversized file with
// "Bad png file\n" and a line naming what was found.
std::unique_ptr<PictureSource> OpenPngSource(ByteView file);

// The same, every kind read by libspng; its refusals name what libspng reported.
std::unique_ptr<PictureSource> OpenLibspngSource(ByteView file);

// The PLTE of a PNG file, red-green-blue; entries the file lacks are black.
// Nothing when the file is no PNG, has no PLTE, or is damaged before it;
// `limit`, when given, then says which of libspng's limits on data besides
// the pixels stopped it ("" when none did).
std::optional<Palette> ReadPngPalette(ByteView file, std::string* limit = nullptr);

// Puts a whole 8-bit indexed PNG on `stream`: `palette` (red-green-blue) as
// PLTE and, when `transparent_index` is 0..255, a tRNS that makes that index
// fully transparent. Width and height must be 1 or more.
void EncodePNG(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette,
               int transparent_index);

// Refuses with "Picture too large for png: %lld x %lld\n" or
// "Picture too small for png: %lld x %lld\n" a size PNG cannot describe.
void CheckPngSize(std::int64_t width, std::int64_t height);

// Writes a PNG file of that name, replacing any file of the name only once it
// is complete; into `folder` when one is given (tests), else into the file system.
// Returns 0; "Cannot write %s\n" when the file cannot be created or written.
int WritePNG(const std::string& file_name, ByteView pixels, int width, int height, int stride,
             const Palette& palette, int transparent_index, OutputFolder* folder = nullptr);

// The same for a whole picture that is no longer needed.
int WritePNG(const std::string& file_name, ImageBuffer&& picture, const Palette& palette, int transparent_index,
             OutputFolder* folder = nullptr);

}  // namespace tilecast
