// The picture formats a conversion can write, in one table: each with its
// file extension, its size limits and its writers. A conversion asks the
// table for the run's format (state.picture_format: PCX unless an option
// names another) and never names a format itself. Every writer puts its file
// through the one atomic output path, into state.output_folder when one is set.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/output_folder.h"
#include "common/output_sink.h"
#include "common/state.h"

namespace tilecast {

// A format's writer of rows: takes a picture's rows as they come, top row
// first, and completes the file at Finish.
class FormatRowWriter {
 public:
  virtual ~FormatRowWriter() = default;
  // `rows` rows of the picture's width, `stride` bytes apart: the next rows of the picture.
  virtual void TakeRows(ByteView pixels, int rows, int stride) = 0;
  // Puts what follows the last row; every row must have been given.
  virtual void Finish() = 0;
};

// What a writer is handed beside the pixels.
struct PictureColours {
  const Palette& palette;  // red-green-blue
  int transparent_index;   // 0..255 is marked fully transparent where the format can; -1: none
};

struct PictureFormat {
  const char* extension;  // of the files written, and the name state.picture_format holds
  // The widest and tallest picture the format can describe.
  std::int64_t max_side;
  // Refuses, with the format's own message, a size it cannot describe.
  void (*check_size)(std::int64_t width, std::int64_t height);
  // Writes a whole picture as the file `file_name` (into `folder` when not null).
  void (*write)(OutputFolder* folder, const std::string& file_name, ByteView pixels, int width, int height,
                int stride, const PictureColours& colours);
  // The same for a picture no longer needed, which the writer may use up in place of a copy.
  void (*write_owned)(OutputFolder* folder, const std::string& file_name, ImageBuffer&& picture,
                      const PictureColours& colours);
  // The most bytes a file of this size can take, for reserving its space; 0 when not known up front.
  std::uint64_t (*max_file_size)(int width, int height);
  // Puts a picture on `stream` a strip of rows at a time, without the whole picture in memory.
  std::unique_ptr<FormatRowWriter> (*open_rows)(OutputSink& stream, int width, int height,
                                                const PictureColours& colours);
};

// Every format that can be written, PCX (the default) first.
std::span<const PictureFormat> PictureFormats();

// The run's output format: the entry state.picture_format names.
const PictureFormat& OutputPictureFormat(const RunSettings& state);

// The ending of written pictures: "pcx", or "png" with -png.
const char* PictureExtension(const RunSettings& state);

// Refuses a picture size that the chosen format cannot describe. An empty
// picture goes out as one pixel of the fill colour, which every format holds.
void CheckPictureSize(const RunSettings& state, std::int64_t width, std::int64_t height);

// True when the chosen format can describe a picture of that size (1 or more each way).
bool PictureSizeFits(const RunSettings& state, std::int64_t width, std::int64_t height);

// The index a written picture marks transparent: with -transcol, the fill's
// (the low 8 bits of transcol); without it none (-1).
int TransparentIndex(const RunSettings& state);

// Writes `picture` under `file_name` in the chosen format with the active
// palette; a PNG marks transcol fully transparent when -transcol is given.
void WritePicture(const RunSettings& state, const std::string& file_name, const ImageBuffer& picture);

// The same for a picture that is no longer needed, which a writer may use up
// in place of a copy.
void WritePicture(const RunSettings& state, const std::string& file_name, ImageBuffer&& picture);

// The same for a picture that carries its own transparent index (a sprite
// sheet): a PNG marks `transparent_index` (0..255) fully transparent whatever
// -transcol says. PCX has no transparency to mark.
void WritePicture(const RunSettings& state, const std::string& file_name, ImageBuffer&& picture,
                  int transparent_index);

// A picture put on `out` in the chosen format a strip of rows at a time,
// without the whole picture in memory; a PNG marks transcol as WritePicture does.
class PictureRowWriter {
 public:
  PictureRowWriter(const RunSettings& state, OutputSink& out, int width, int height);
  // `rows` rows of the picture's width, `stride` bytes apart: the next rows of the picture.
  void TakeRows(ByteView pixels, int rows, int stride) { rows_->TakeRows(pixels, rows, stride); }
  // Puts what follows the last row; every row must have been given.
  void Finish() { rows_->Finish(); }

  // The most bytes the file may take, for reserving its space; 0 when not known up front.
  static std::uint64_t MaxFileSize(const RunSettings& state, int width, int height);

 private:
  Palette palette_;  // the writer's own copy: the run's may change before Finish
  std::unique_ptr<FormatRowWriter> rows_;
};

}  // namespace tilecast
