// The common kind of PNG read as a stream: indexed or grey, 1 to 8 bits, or
// 8-bit RGB (its tRNS colour too) and RGBA, not interlaced, the colour kinds
// as RGBA rows. Chunks and their CRCs are read here, the image data inflated a
// piece at a time by the engine and unfiltered row by row, so that a picture
// of any size takes a few rows of memory and the engine's state.
//
// It reads what libspng reads, the same way (fuzz targets hold the two side
// by side): the chunks before the image data are read only when they are of
// the plain form (each of PLTE and tRNS once, in order and well formed,
// ancillary chunks of any other type intact, not compressed nor suggested
// palettes), and a file that is not is left to libspng, whose rules for the
// rest are its own. Any PNG whose text and other data before the image data
// pass the caps of png_chunks.h is refused here, from the chunks' headers,
// as libspng would refuse it once the file was read whole. Of the image data, as
// with libspng, each IDAT chunk's CRC is checked once the chunk is used up,
// and no chunk is read once the last row is out. One rule is stricter than
// libspng's: the rest of the last chunk read is inflated to the stream's end,
// and an Adler-32 there that does not match refuses the file, where
// libspng's zlib may stop at the first byte past the image it need not produce.
#pragma once

#include <memory>
#include <string>

#include "common/byte_source.h"
#include "common/picture_source.h"
#include "common/deflate_engine.h"

namespace tilecast {

// Where the image data is inflated: for a large picture on a thread of its
// own, ahead of the rows asked for (when the run may use more than one
// thread), else as the rows are asked for; tests ask for either.
enum class InflateAhead { kForLargePictures, kAlways, kNever };

// The picture's source, reading `input` (which must outlive it) as it goes;
// nothing when the file is not of the kind and form read here (or not a PNG).
// Refuses damage found in the image data with "Bad png file\n" and a line
// naming it: a bad CRC, a chunk cut short, an inflate error; and so any PNG
// past the caps on data besides the pixels, naming the cap. The rows and
// refusals are the same wherever the image data is inflated.
std::unique_ptr<PictureSource> OpenStreamedPng(ByteSource& input, zstream::Engine engine = zstream::DefaultEngine(),
                                               InflateAhead ahead = InflateAhead::kForLargePictures);

// The same, saying what it found: the kind it reads, or why it leaves the file to libspng.
struct StreamedPngOpening {
  std::unique_ptr<PictureSource> source;  // nothing when the file is left to libspng...
  std::string left_to_libspng;            // ...for this reason: "16-bit PNG", "interlaced PNG"
  std::string kind;                       // what the source reads: "indexed PNG, 8 bits", "RGBA PNG"
};
StreamedPngOpening OpenStreamedPngOrSayWhy(ByteSource& input, zstream::Engine engine = zstream::DefaultEngine(),
                                           InflateAhead ahead = InflateAhead::kForLargePictures);

}  // namespace tilecast
