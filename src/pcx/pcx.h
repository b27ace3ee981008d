// PCX pictures: writing 8-bit files with a 256-colour palette, and reading every paletted kind (pcx_source.h).
#pragma once

#include <optional>
#include <string>

#include "common/byte_source.h"
#include "common/output_sink.h"
#include "common/picture_source.h"
#include "common/state.h"

namespace tilecast {

class OutputFolder;

// The widest and tallest picture a PCX header can describe.
inline constexpr std::int64_t kMaxPcxSide = 65535;

// Refuses with "Picture too large for pcx: %i x %i\n" a picture PCX cannot describe.
void CheckPcxSize(std::int64_t width, std::int64_t height);

// The most bytes a PCX file of this size can take: every pixel escaped.
std::uint64_t MaxPcxFileSize(int width, int height);

// Writes a PCX file handed over a row at a time: the header when it is made,
// one code per pixel as rows come, the palette marker and palette at Finish.
class PcxRowWriter {
 public:
  PcxRowWriter(OutputSink& stream, int width, int height);
  // `rows` rows of `width` pixels, `stride` bytes apart, the next rows of the picture.
  void TakeRows(ByteView pixels, int rows, int stride);
  void Finish(const Palette& palette);

 private:
  OutputSink& stream_;
  int width_;
};

// Puts a whole PCX file on `stream`: header, one code per pixel, palette marker and palette.
void EncodePCX(OutputSink& stream, ByteView pixels, int width, int height, int stride, const Palette& palette);

// Writes a PCX file of that name, replacing any file of the name only once it is complete;
// into `folder` when one is given (tests), else into the file system.
// Returns 0; "Cannot write %s\n" when the file cannot be created or written.
int WritePCX(const std::string& file_name, ByteView pixels, int width, int height, int stride, const Palette& palette,
             OutputFolder* folder = nullptr);

// The picture's size, kind and colours from the header alone, with the header
// tests of DecodePCX, so that sizes can be tested before any pixel is decoded.
PictureInfo ReadPictureInfoPCX(ByteView file);

// Decodes a loaded PCX file of colour indices (any kind PcxSource reads but
// 24-bit colour). "Bad pcx file\n" and a line saying why for a file that is
// refused or truncated. The run's settings do not change how a file decodes.
ImageBuffer DecodePCX(const RunSettings& state, ByteView file);

// The 256-colour palette at the end of an 8-bit, single-plane PCX file of
// version 5, red-green-blue; nothing when the file has no such block.
std::optional<Palette> ReadPcxPalette(ByteView file);

}  // namespace tilecast
