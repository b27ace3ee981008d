#include "png/png_stream_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "png/png_chunks.h"
#include "png/png_format.h"

namespace tilecast {
namespace {

// The zlib header before the blocks: deflate, a 32 KiB window, the fastest
// level's mark, its check bits; no preset dictionary for the reader.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};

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
                                 int transparent_index, png::Engine engine, unsigned threads)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      engine_(engine),
      threads_(std::max(1u, threads)),
      rows_per_block_(0) {
  // The header holds sizes of 1 to 2^31 - 1; callers test them first.
  if (width < 1 || height < 1 || width > png::kMaxSide || height > png::kMaxSide)
    throw std::invalid_argument("PngStreamWriter: no PNG has that size");
  rows_per_block_ = RowsPerBlock(width);
  previous_row_.assign(width_, 0);
  pending_.resize(static_cast<std::size_t>(rows_per_block_) * (width_ + 1));
  idat_.reserve(png::kIdatChunkData);
  png::PutPngHead(out_, width, height, palette, transparent_index);
  TakeCompressed(kZlibHeader);
}

int PngStreamWriter::RowsPerBlock(int width) {
  return static_cast<int>(std::max<std::size_t>(1, kBlockBytes / (static_cast<std::size_t>(width) + 1)));
}

PngStreamWriter::~PngStreamWriter() = default;

void PngStreamWriter::TakeRows(ByteView pixels, int rows, int stride) {
  // Every row read must lie inside the pixels handed in, and the picture holds no more rows.
  if (rows < 0 || rows > height_ - rows_taken_ || static_cast<std::size_t>(stride) < width_ ||
      (rows > 0 && pixels.size() < static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(stride) + width_))
    throw std::invalid_argument("PngStreamWriter: rows outside the pixels or the picture");
  for (int r = 0; r < rows; ++r) {
    FilterRow(pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride));
    ++rows_taken_;
    // The picture's last block goes out with Finish, marked as the stream's end.
    if (++rows_in_block_ == rows_per_block_ && rows_taken_ < height_) SendBlock(false);
  }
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

void PngStreamWriter::Block::Deflate(png::Engine engine) {
  compressed = png::DeflateBlock(engine, history, data, last);
  adler = png::Adler32(1, data);
  data = Bytes();
}

// The block filled so far to a work thread (or deflated here with one thread
// only), after the oldest is put out where as many as the threads are in flight.
void PngStreamWriter::SendBlock(bool last) {
  auto block = std::make_shared<Block>();
  pending_.resize(pending_used_);
  block->data = std::move(pending_);
  block->history = history_;
  block->last = last;
  block->size = pending_used_;
  // The next block's history: the last 32 KiB of the stream so far.
  const ByteView data = block->data;
  if (data.size() >= png::kDeflateWindow) {
    history_.assign(data.end() - png::kDeflateWindow, data.end());
  } else {
    history_.insert(history_.end(), data.begin(), data.end());
    if (history_.size() > png::kDeflateWindow)
      history_.erase(history_.begin(), history_.end() - png::kDeflateWindow);
  }
  pending_ = Bytes(static_cast<std::size_t>(rows_per_block_) * (width_ + 1));
  pending_used_ = 0;
  rows_in_block_ = 0;
  // Alone (one thread, or a picture of one block): no thread to wait for.
  if (threads_ == 1 || (last && !first_block_put_ && in_flight_.empty())) {
    while (!in_flight_.empty()) PutOldestBlock();
    block->Deflate(engine_);
    PutBlock(*block);
    return;
  }
  while (in_flight_.size() >= threads_) PutOldestBlock();
  const png::Engine engine = engine_;
  std::future<void> done = RunInPool([block, engine] { block->Deflate(engine); });
  in_flight_.push_back({std::move(block), std::move(done)});
}

void PngStreamWriter::PutOldestBlock() {
  BlockInFlight oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  oldest.done.get();  // what the thread threw is thrown here
  PutBlock(*oldest.block);
}

void PngStreamWriter::PutBlock(const Block& block) {
  TakeCompressed(block.compressed);
  adler_ = first_block_put_ ? png::Adler32Combine(adler_, block.adler, block.size) : block.adler;
  first_block_put_ = true;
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
  SendBlock(true);
  while (!in_flight_.empty()) PutOldestBlock();
  const std::uint8_t adler[4] = {static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
                                 static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)};
  TakeCompressed(adler);
  if (!idat_.empty()) PutIdat();
  png::PutChunk(out_, png::kIend, {});
}

}  // namespace tilecast
