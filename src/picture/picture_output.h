// The one way a conversion writes a picture: PCX, or PNG when -png is given.
#pragma once

#include <memory>
#include <string>

#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast {

// The ending of written pictures: "pcx", or "png" with -png.
const char* PictureExtension(const ConversionState& state);

// Refuses a picture size that the chosen format cannot describe.
void CheckPictureSize(const ConversionState& state, std::int64_t width, std::int64_t height);

// True when the chosen format can describe a picture of that size (1 or more each way).
bool PictureSizeFits(const ConversionState& state, std::int64_t width, std::int64_t height);

// Writes `picture` under `file_name` in the chosen format with the active
// palette; a PNG marks transcol fully transparent when -transcol is given.
void WritePicture(const ConversionState& state, const std::string& file_name, const ImageBuffer& picture);

// The same for a picture that is no longer needed, which a PNG writer may use
// up in place of a copy.
void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture);

// The same for a picture that carries its own transparent index (a sprite
// sheet): a PNG marks `transparent_index` (0..255) fully transparent whatever
// -transcol says. PCX has no transparency to mark.
void WritePicture(const ConversionState& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index);

// A picture put on `out` in the chosen format a strip of rows at a time,
// without the whole picture in memory; a PNG marks transcol as WritePicture does.
class PictureRowWriter {
 public:
  PictureRowWriter(const ConversionState& state, OutputSink& out, int width, int height);
  ~PictureRowWriter();
  // `rows` rows of the picture's width, `stride` bytes apart: the next rows of the picture.
  void TakeRows(ByteView pixels, int rows, int stride);
  // Puts what follows the last row; every row must have been given.
  void Finish();

  // The most bytes the file may take, for reserving its space; 0 when not known up front.
  static std::uint64_t MaxFileSize(const ConversionState& state, int width, int height);

 private:
  struct Writers;
  std::unique_ptr<Writers> writers_;
};

}  // namespace tilecast
