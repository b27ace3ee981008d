// PcxSource: scan lines from the run-code state machine, unpacked into rows
// of indices or colours; DecodePCX on top of it.
#include "pcx/pcx_source.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "common/bit_unpack.h"
#include "common/image_buffer.h"
#include "pcx/pcx.h"

namespace tilecast {
namespace {

using pcx::PcxKind;

// Bit p of index x from bit x of plane p (planes of `plane_bytes` each).
void UnpackBitPlanes(const std::uint8_t* planes, std::size_t plane_bytes, int plane_count, int width,
                     std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::size_t byte = static_cast<std::size_t>(x) / 8;
    const int shift = 7 - x % 8;
    unsigned index = 0;
    for (int p = 0; p < plane_count; ++p) index |= ((planes[p * plane_bytes + byte] >> shift) & 1u) << p;
    out[x] = static_cast<std::uint8_t>(index);
  }
}

// Red, green and blue planes, and the alpha plane where there is one, into
// red-green-blue-alpha pixels.
void InterleaveColourPlanes(const std::uint8_t* planes, std::size_t plane_bytes, int plane_count, int width,
                            std::uint8_t* out) {
  const std::uint8_t* const alpha = plane_count == 4 ? planes + 3 * plane_bytes : nullptr;
  for (int x = 0; x < width; ++x) {
    out[4 * x] = planes[x];
    out[4 * x + 1] = planes[plane_bytes + x];
    out[4 * x + 2] = planes[2 * plane_bytes + x];
    out[4 * x + 3] = alpha != nullptr ? alpha[x] : 255;
  }
}

}  // namespace

PcxSource::PcxSource(ByteSource& input, std::size_t piece)
    : input_(input),
      layout_(pcx::ReadPcxHeader(input)),
      info_(pcx::DescribePcx(layout_, input)),
      lines_(input, layout_.run_length, piece) {
  // Only 8-bit single-plane rows are decoded straight into the caller's rows.
  if (layout_.kind != PcxKind::kPacked || layout_.bits != 8)
    planes_.resize(static_cast<std::size_t>(layout_.planes) * layout_.row_bytes);
}

PcxSource::PcxSource(ByteView file)
    : own_input_(std::make_unique<MemoryByteSource>(file)),
      input_(*own_input_),
      layout_(pcx::ReadPcxHeader(input_)),
      info_(pcx::DescribePcx(layout_, input_)),
      lines_(input_, layout_.run_length) {
  if (layout_.kind != PcxKind::kPacked || layout_.bits != 8)
    planes_.resize(static_cast<std::size_t>(layout_.planes) * layout_.row_bytes);
}

void PcxSource::RefuseTruncated(int row) const {
  pcx::RefuseBadPcx("truncated: the pixel data ends in row " + std::to_string(row + 1) + " of " +
                    std::to_string(layout_.height));
}

void PcxSource::ReadRow(std::uint8_t* out) {
  const std::size_t row_bytes = layout_.row_bytes;
  const bool direct = layout_.kind == PcxKind::kPacked && layout_.bits == 8;
  for (int plane = 0; plane < layout_.planes; ++plane) {
    // The last plane of the last scan line need not carry its padding.
    const bool last = next_row_ + 1 == layout_.height && plane + 1 == layout_.planes;
    const std::size_t consumed = last ? row_bytes : layout_.plane_bytes;
    std::uint8_t* const to = direct ? out : planes_.data() + static_cast<std::size_t>(plane) * row_bytes;
    if (!lines_.ReadLine(to, row_bytes, consumed)) RefuseTruncated(next_row_);
  }
  switch (layout_.kind) {
    case PcxKind::kPacked:
      if (!direct)
        UnpackIndices(planes_, static_cast<unsigned>(layout_.bits),
                      std::span<std::uint8_t>(out, static_cast<std::size_t>(layout_.width)));
      break;
    case PcxKind::kBitPlanes:
      UnpackBitPlanes(planes_.data(), row_bytes, layout_.planes, layout_.width, out);
      break;
    case PcxKind::kTruecolour:
      InterleaveColourPlanes(planes_.data(), row_bytes, layout_.planes, layout_.width, out);
      break;
  }
  ++next_row_;
}

void PcxSource::ReadRows(std::span<std::uint8_t> out, int rows) {
  const std::size_t row_size = info_.RowBytes();
  // Asking for rows the picture does not have, or handing too small a strip, is a fault of the caller.
  if (rows < 0 || rows > layout_.height - next_row_ || out.size() != static_cast<std::size_t>(rows) * row_size)
    throw std::invalid_argument("PcxSource::ReadRows: the strip does not match the rows left");
  if (layout_.kind == PcxKind::kPacked && layout_.bits == 8) {
    ReadIndexRows(out.data(), rows);
    return;
  }
  for (int i = 0; i < rows; ++i) ReadRow(out.data() + static_cast<std::size_t>(i) * row_size);
}

// The strip's scan lines are one stretch of the stream, decoded in one call,
// which keeps the decoder's fast loop going across line ends; padded lines
// go to a scratch strip and their rows are copied out. The last scan line's
// padding need not be present.
void PcxSource::ReadIndexRows(std::uint8_t* out, int rows) {
  if (rows == 0) return;
  const std::size_t row_bytes = layout_.row_bytes;
  const std::size_t line = layout_.plane_bytes;
  const std::size_t missing_padding = next_row_ + rows == layout_.height ? line - row_bytes : 0;
  const std::size_t bytes = static_cast<std::size_t>(rows) * line - missing_padding;
  std::uint8_t* lines = out;
  if (line != row_bytes) {
    if (lines_of_strip_.size() < bytes) lines_of_strip_ = Bytes(bytes);
    lines = lines_of_strip_.data();
  }
  const std::size_t got = lines_.Read(lines, bytes);
  // Rows decoded whole before the data ended are handed out all the same.
  const int complete = got < bytes ? static_cast<int>(got / line) : rows;
  if (line != row_bytes)
    for (int r = 0; r < complete; ++r)
      std::memcpy(out + static_cast<std::size_t>(r) * row_bytes, lines + static_cast<std::size_t>(r) * line,
                  row_bytes);
  if (got < bytes) RefuseTruncated(next_row_ + complete);
  next_row_ += rows;
}

PictureInfo ReadPictureInfoPCX(ByteView file) { return pcx::DescribePcx(pcx::ReadPcxHeader(file), file); }

ImageBuffer DecodePCX(const RunSettings& /*state*/, ByteView file) {
  PcxSource source(file);
  if (source.Info().kind != PictureInfo::Kind::kIndexed)
    pcx::RefuseBadPcx(source.Layout().TruecolourKind() +
                      " cannot be read as colour indices: save the picture indexed, with at most 256 colours");
  // Every pixel is set below or the file is refused, so the picture needs no fill.
  ImageBuffer picture = NewUnfilledImageBuffer(source.Info().width, source.Info().height);
  source.ReadRows(picture.pixels, picture.height);
  return picture;
}

}  // namespace tilecast
