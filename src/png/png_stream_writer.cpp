#include "png/png_stream_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "png/png_chunks.h"
#include "png/png_format.h"

namespace tilecast {
namespace {

// Filtered rows are handed to the deflater in batches of about this size:
// per-call costs vanish, and the batch stays in the processor's cache.
constexpr std::size_t kPendingBytes = std::size_t{128} << 10;

// A cheap measure of how well a row compresses: the places where a byte
// differs from the one before it. Runs are what deflate finds best in
// indexed pictures, and this counts their starts.
std::size_t Changes(const std::uint8_t* bytes, std::size_t count) {
  std::size_t changes = 0;
  for (std::size_t x = 1; x < count; ++x) changes += bytes[x] != bytes[x - 1];
  return changes;
}

}  // namespace

PngStreamWriter::PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette,
                                 int transparent_index, png::Engine engine)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      deflater_(png::NewDeflater(engine)) {
  // The header holds sizes of 1 to 2^31 - 1; callers test them first.
  if (width < 1 || height < 1 || width > png::kMaxSide || height > png::kMaxSide)
    throw std::invalid_argument("PngStreamWriter: no PNG has that size");
  previous_row_.assign(width_, 0);
  // At least one whole filtered row fits, however wide.
  pending_.resize(std::max(kPendingBytes, width_ + 1));
  idat_.reserve(png::kIdatChunkData);
  png::PutPngHead(out_, width, height, palette, transparent_index);
}

PngStreamWriter::~PngStreamWriter() = default;

void PngStreamWriter::TakeRows(ByteView pixels, int rows, int stride) {
  // Every row read must lie inside the pixels handed in, and the picture holds no more rows.
  if (rows < 0 || rows > height_ - rows_taken_ || static_cast<std::size_t>(stride) < width_ ||
      (rows > 0 && pixels.size() < static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(stride) + width_))
    throw std::invalid_argument("PngStreamWriter: rows outside the pixels or the picture");
  for (int r = 0; r < rows; ++r) {
    if (pending_.size() - pending_used_ < width_ + 1) CompressPending(false);
    FilterRow(pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride));
  }
  rows_taken_ += rows;
}

void PngStreamWriter::FilterRow(const std::uint8_t* row) {
  std::uint8_t* out = pending_.data() + pending_used_;
  // Up: each byte less the one above it, kept only when it has fewer changes.
  for (std::size_t x = 0; x < width_; ++x) out[1 + x] = static_cast<std::uint8_t>(row[x] - previous_row_[x]);
  if (Changes(out + 1, width_) < Changes(row, width_)) {
    out[0] = png::kFilterUp;
  } else {
    out[0] = png::kFilterNone;
    std::memcpy(out + 1, row, width_);
  }
  std::memcpy(previous_row_.data(), row, width_);
  pending_used_ += width_ + 1;
}

void PngStreamWriter::CompressPending(bool finish) {
  deflater_->Compress(ByteView(pending_.data(), pending_used_), finish, *this);
  pending_used_ = 0;
}

void PngStreamWriter::TakeCompressed(ByteView bytes) {
  while (!bytes.empty()) {
    const std::size_t room = png::kIdatChunkData - idat_.size();
    const std::size_t piece = std::min(room, bytes.size());
    idat_.insert(idat_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(piece));
    bytes = bytes.subspan(piece);
    if (idat_.size() == png::kIdatChunkData) PutIdat();
  }
}

void PngStreamWriter::PutIdat() {
  png::PutChunk(out_, png::kIdat, idat_);
  idat_.clear();
}

void PngStreamWriter::Finish() {
  // A file with rows missing would be refused by every reader.
  if (rows_taken_ != height_) throw std::logic_error("PngStreamWriter: rows missing at the end");
  CompressPending(true);
  if (!idat_.empty()) PutIdat();
  png::PutChunk(out_, png::kIend, {});
}

}  // namespace tilecast
