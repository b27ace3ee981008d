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
struct RowChanges {
  std::size_t none = 0;  // of the row itself
  std::size_t up = 0;    // of the row less the row above
};

RowChanges CountChanges(const std::uint8_t* row, const std::uint8_t* above, std::size_t width) {
  RowChanges changes;
  // Counted in 8-bit lanes, 255 places at most before they are added up, so that the loop vectorises.
  for (std::size_t x = 1; x < width;) {
    const std::size_t end = std::min(width, x + 255);
    std::uint8_t none = 0;
    std::uint8_t up = 0;
    for (; x < end; ++x) {
      none += row[x] != row[x - 1];
      up += static_cast<std::uint8_t>(row[x] - above[x]) != static_cast<std::uint8_t>(row[x - 1] - above[x - 1]);
    }
    changes.none += none;
    changes.up += up;
  }
  return changes;
}

}  // namespace

PngStreamWriter::PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette,
                                 int transparent_index, zstream::Engine engine)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      deflater_(zstream::NewDeflater(engine)) {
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
  std::uint8_t* above = previous_row_.data();
  // A local copy: stores through `out` could otherwise change the member, as
  // far as the compiler knows, which keeps the loop from vectorising.
  const std::size_t width = width_;
  // Up: each byte less the one above it, taken only when it has fewer changes.
  const RowChanges changes = CountChanges(row, above, width);
  if (changes.up < changes.none) {
    out[0] = png::kFilterUp;
    for (std::size_t x = 0; x < width; ++x) out[1 + x] = static_cast<std::uint8_t>(row[x] - above[x]);
  } else {
    out[0] = png::kFilterNone;
    std::memcpy(out + 1, row, width);
  }
  std::memcpy(above, row, width);
  pending_used_ += width + 1;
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
