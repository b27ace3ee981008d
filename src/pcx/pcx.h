// 8-bit PCX pictures with a 256-colour palette: writing and reading.
#pragma once

#include <string>

#include "common/byte_source.h"
#include "common/output_sink.h"
#include "common/picture_source.h"
#include "common/state.h"
#include "pcx/pcx_codes.h"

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

// What the header says of the pixel codes that follow it.
struct PcxLayout {
  int width = 0;
  int height = 0;
  std::size_t line_length = 0;  // decoded bytes per scan line: the row, then any padding
};

// Tests the header; "Bad pcx file\n" for a file that is not 8-bit single-plane
// run-length PCX or that is too short to hold the picture it describes.
PcxLayout ReadPcxHeader(ByteSource& input);

// The pixels of an 8-bit PCX file, a strip of rows at a time, read from the
// input a piece at a time. "Bad pcx file\n" when the codes end early.
class PcxSource final : public PictureSource {
 public:
  // Code bytes asked of the input at a time: large enough that system calls
  // cost little, small enough to stay in the processor's cache.
  static constexpr std::size_t kCodePiece = std::size_t{1} << 20;

  // Reads and tests the header. `code_piece` is for tests, which cut the codes finer.
  explicit PcxSource(ByteSource& input, std::size_t code_piece = kCodePiece);
  const PictureInfo& Info() const override { return info_; }
  void ReadRows(std::span<std::uint8_t> out, int rows) override;

 private:
  void DecodePixels(std::uint8_t* out, std::size_t count);
  bool MoreCodes();

  ByteSource& input_;
  std::size_t code_piece_;
  PcxLayout layout_;
  PictureInfo info_;
  pcx::DecodeBlocksFunction decode_blocks_;
  ByteView codes_;                 // the codes in hand
  std::uint64_t codes_offset_ = 0;  // file offset of codes_[0]
  std::size_t codes_pos_ = 0;      // the next code in codes_
  pcx::RunCarry carry_;
  int rows_done_ = 0;
  Bytes scratch_;  // the scan lines of a strip with their padding
};

// Decodes a loaded PCX file whole and sets image_width and image_height.
// "Bad pcx file\n" for a file that is not 8-bit single-plane run-length PCX, or that is truncated.
ImageBuffer DecodePCX(ConversionState& state, ByteView file);

}  // namespace tilecast
