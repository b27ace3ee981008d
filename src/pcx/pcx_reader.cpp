// The PCX reader: the header tests in one place, then the run-code stream
// decoded a strip of rows at a time (pcx_codes.cpp holds the decoder).
#include <algorithm>
#include <cstring>

#include "driver/services.h"
#include "pcx/pcx.h"
#include "pcx/pcx_codes.h"
#include "pcx/pcx_format.h"

namespace tilecast {
namespace {

[[noreturn]] void RefuseBadPcx() { FatalError("Bad pcx file\n"); }

}  // namespace

// Every header test in one place.
PcxLayout ReadPcxHeader(ByteSource& input) {
  const ByteView header = input.Read(0, pcx::header::kSize);
  // A file shorter than its header has no header.
  if (header.size() < pcx::header::kSize) RefuseBadPcx();
  if (ReadU16LE(header, pcx::header::kManufacturer) != pcx::kSignatureWord0 ||
      ReadU16LE(header, pcx::header::kEncoding) != pcx::kSignatureWord1)
    RefuseBadPcx();
  // Several planes (24-bit colour) cannot be read as indices.
  if (header[pcx::header::kPlanes] >= 2) RefuseBadPcx();

  PcxLayout layout;
  layout.width = ReadU16LE(header, pcx::header::kXMax) + 1;
  layout.height = ReadU16LE(header, pcx::header::kYMax) + 1;
  const std::size_t bytes_per_line = ReadU16LE(header, pcx::header::kBytesPerLine);
  layout.line_length = std::max<std::size_t>(bytes_per_line, static_cast<std::size_t>(layout.width));

  // Two code bytes give at most 63 pixels: a file too short to cover the
  // picture is refused before anything is allocated or written.
  const std::uint64_t code_bytes = input.Size() - pcx::header::kSize;
  const std::uint64_t most_pixels = (code_bytes * pcx::kMaxRunLength + 1) / 2;
  if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) > most_pixels)
    RefuseBadPcx();
  return layout;
}

PcxSource::PcxSource(ByteSource& input, std::size_t code_piece)
    // A piece must hold at least a run code and its value byte.
    : input_(input), code_piece_(std::max<std::size_t>(code_piece, 2)), layout_(ReadPcxHeader(input)), decode_blocks_(pcx::DecodeBlocksForThisProcessor()) {
  info_.width = layout_.width;
  info_.height = layout_.height;
  info_.kind = PictureInfo::Kind::kIndexed;
  codes_offset_ = pcx::header::kSize;
}

// Contract: `out` holds `rows` rows; the codes form one stream of scan lines
// of layout_.line_length bytes, whose first `width` bytes are the row and the
// rest padding, dropped. A run may cross the end of a scan line and of a
// strip. Codes that end before the last pixel make the file truncated.
void PcxSource::ReadRows(std::span<std::uint8_t> out, int rows) {
  const std::size_t width = static_cast<std::size_t>(layout_.width);
  // The caller's strip must be exactly the rows asked for, and no more rows than the picture has left.
  if (rows < 0 || rows > layout_.height - rows_done_ || out.size() != static_cast<std::size_t>(rows) * width)
    throw std::invalid_argument("PcxSource::ReadRows: strip size");
  if (layout_.line_length == width) {
    // Unpadded scan lines are one stream of pixels: the strip is decoded in one piece.
    DecodePixels(out.data(), out.size());
    rows_done_ += rows;
    return;
  }
  // Padded scan lines are decoded whole into a scratch strip, which keeps the
  // fast loop on them, and their rows copied out. The last scan line's
  // padding need not be present.
  const std::size_t line = layout_.line_length;
  const bool ends_picture = rows_done_ + rows == layout_.height;
  const std::size_t lines_bytes = static_cast<std::size_t>(rows) * line - (ends_picture && rows > 0 ? line - width : 0);
  if (scratch_.size() < lines_bytes) scratch_ = Bytes(lines_bytes);
  DecodePixels(scratch_.data(), lines_bytes);
  for (int r = 0; r < rows; ++r)
    std::memcpy(out.data() + static_cast<std::size_t>(r) * width, scratch_.data() + static_cast<std::size_t>(r) * line,
                width);
  rows_done_ += rows;
}

void PcxSource::DecodePixels(std::uint8_t* out, std::size_t count) {
  std::size_t written = 0;
  for (;;) {
    std::size_t pos = codes_pos_;
    written += pcx::DecodeCodes(codes_.data(), pos, codes_.size(), out + written, count - written, carry_,
                                decode_blocks_);
    codes_pos_ = pos;
    if (written == count) return;
    // Codes that end before the picture is complete: the file is truncated.
    if (!MoreCodes()) RefuseBadPcx();
  }
}

bool PcxSource::MoreCodes() {
  const std::uint64_t next = codes_offset_ + codes_pos_;
  const std::uint64_t in_hand = codes_.size() - codes_pos_;
  // Nothing beyond what is in hand: the file has ended.
  if (next + in_hand >= input_.Size()) return false;
  codes_ = input_.Read(next, code_piece_);
  codes_offset_ = next;
  codes_pos_ = 0;
  return true;
}

ImageBuffer DecodePCX(ConversionState& state, ByteView file) {
  MemoryByteSource input(file);
  PcxSource source(input);
  // Every pixel is set below or the file is refused, so the picture needs no fill.
  ImageBuffer picture = NewUnfilledImageBuffer(source.Info().width, source.Info().height);
  source.ReadRows(picture.pixels, picture.height);
  state.image_width = picture.width;
  state.image_height = picture.height;
  return picture;
}

}  // namespace tilecast
