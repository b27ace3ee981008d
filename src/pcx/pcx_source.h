// A PCX picture as a PictureSource: the header read first, then the rows
// decoded on demand, top row first.
#pragma once

#include <memory>
#include <span>

#include "common/picture_source.h"
#include "pcx/pcx_codes.h"
#include "pcx/pcx_header.h"

namespace tilecast {

// Indexed kinds hand out one index a pixel (8-bit files their bytes, 1, 2
// and 4-bit files and bit planes their unpacked indices); 24-bit files hand
// out red, green, blue and an opaque alpha.
class PcxSource final : public PictureSource {
 public:
  // Reads the header; "Bad pcx file\n" and a line saying why when it is refused.
  // The input is read a piece at a time (`piece` bytes: tests cut it finer)
  // and must outlive the source.
  explicit PcxSource(ByteSource& input, std::size_t piece = pcx::ScanLineReader::kPiece);
  // The same for a file in memory.
  explicit PcxSource(ByteView file);

  const PictureInfo& Info() const override { return info_; }
  const pcx::PcxLayout& Layout() const { return layout_; }

  // "Bad pcx file\n" and "truncated: the pixel data ends in row N of H" when
  // the data ends early.
  void ReadRows(std::span<std::uint8_t> out, int rows) override;

 private:
  // Decodes the next scan line into one row at `out`.
  void ReadRow(std::uint8_t* out);
  // 8-bit rows of one plane: the scan lines of the whole strip decoded at once.
  void ReadIndexRows(std::uint8_t* out, int rows);
  [[noreturn]] void RefuseTruncated(int row) const;

  std::unique_ptr<MemoryByteSource> own_input_;  // for a file in memory
  ByteSource& input_;
  pcx::PcxLayout layout_;
  PictureInfo info_;
  pcx::ScanLineReader lines_;
  Bytes planes_;  // the planes of one scan line, row_bytes each, for kinds that are unpacked
  Bytes lines_of_strip_;  // the padded scan lines of a strip of 8-bit rows
  int next_row_ = 0;
};

}  // namespace tilecast
