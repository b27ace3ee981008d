#include "png/png_stream_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/processor.h"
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

[[gnu::always_inline]] inline RowChanges CountChanges(const std::uint8_t* row, const std::uint8_t* above,
                                                     std::size_t width) {
  RowChanges changes;
  // Counted in 8-bit lanes, so that the loop vectorises: at most 255 places
  // before they are added up, and a whole number of 32-byte vectors, so that
  // only the row's end is left to the scalar tail (a stretch of 255 left 31 bytes of every 255).
  constexpr std::size_t kStretch = 224;
  for (std::size_t x = 1; x < width;) {
    const std::size_t end = std::min(width, x + kStretch);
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

// Filters `row` (under `above`, all zero above the first row) into `out`:
// Up, each byte less the one above it, taken only when it has fewer changes.
[[gnu::always_inline]] inline void FilterRowBody(const std::uint8_t* row, const std::uint8_t* above,
                                                 std::size_t width, std::uint8_t* out) {
  const RowChanges changes = CountChanges(row, above, width);
  if (changes.up < changes.none) {
    out[0] = png::kFilterUp;
    for (std::size_t x = 0; x < width; ++x) out[1 + x] = static_cast<std::uint8_t>(row[x] - above[x]);
  } else {
    out[0] = png::kFilterNone;
    std::memcpy(out + 1, row, width);
  }
}

using FilterRowFunction = void (*)(const std::uint8_t* row, const std::uint8_t* above, std::size_t width,
                                   std::uint8_t* out);

void FilterRowPortable(const std::uint8_t* row, const std::uint8_t* above, std::size_t width, std::uint8_t* out) {
  FilterRowBody(row, above, width, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TILECAST_SCALAR)
// The same loops in 256-bit vectors: twice the bytes an instruction. Exact counts, so the same choice.
__attribute__((target("avx2"))) void FilterRowAvx2(const std::uint8_t* row, const std::uint8_t* above,
                                                   std::size_t width, std::uint8_t* out) {
  FilterRowBody(row, above, width, out);
}
#endif

FilterRowFunction FilterRowForThisProcessor() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TILECAST_SCALAR)
  if (ThisProcessor().avx2) return FilterRowAvx2;
#endif
  return FilterRowPortable;
}

}  // namespace

PngStreamWriter::PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette,
                                 int transparent_index, zstream::Engine engine, unsigned threads)
    : out_(out),
      width_(static_cast<std::size_t>(width)),
      height_(height),
      engine_(engine),
      threads_(std::max(1u, threads)),
      rows_per_block_(0),
      context_rows_(0) {
  // The header holds sizes of 1 to 2^31 - 1; callers test them first.
  if (width < 1 || height < 1 || width > png::kMaxSide || height > png::kMaxSide)
    throw std::invalid_argument("PngStreamWriter: no PNG has that size");
  rows_per_block_ = RowsPerBlock(width);
  // The rows whose filtered bytes make up the window before a block, and the one above them.
  context_rows_ = static_cast<int>((zstream::kDeflateWindow + width_) / (width_ + 1)) + 1;
  pending_.resize(static_cast<std::size_t>(rows_per_block_) * width_);
  png::PutPngHead(out_, width, height, palette, transparent_index);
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
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
    std::memcpy(pending_.data() + pending_used_, row, width_);
    pending_used_ += width_;
    ++rows_taken_;
    // The picture's last block goes out with Finish, marked as the stream's end.
    if (++rows_in_block_ == rows_per_block_ && rows_taken_ < height_) SendBlock(false);
  }
}

void PngStreamWriter::Block::Deflate(zstream::Engine engine, std::size_t width) {
  const std::size_t line = width + 1;
  const std::size_t all_rows = static_cast<std::size_t>(context + rows);
  // The row above the first one filtered: zeros at the picture's top.
  const std::size_t first = from_top ? 0 : 1;
  const FilterRowFunction filter = FilterRowForThisProcessor();
  // Kept from block to block: the thread's memory is not handed back and asked for again each time.
  thread_local Bytes filtered;
  const std::size_t filtered_size = (all_rows - first) * line;
  filtered.resize(filtered_size);
  const Bytes zeros(from_top ? width : 0, 0);
  for (std::size_t r = first; r < all_rows; ++r)
    filter(raw.data() + r * width, r == 0 ? zeros.data() : raw.data() + (r - 1) * width, width,
           filtered.data() + (r - first) * line);
  const ByteView all(filtered.data(), filtered_size);
  const ByteView data = all.subspan((static_cast<std::size_t>(context) - first) * line);
  const ByteView before = all.first(all.size() - data.size());
  const ByteView history = before.last(std::min(before.size(), zstream::kDeflateWindow));
  zstream::DeflateBlock(engine, history, data, last, compressed);
  const bool opens_stream = from_top && context == 0;
  if (opens_stream) compressed.insert(compressed.begin(), std::begin(kZlibHeader), std::end(kZlibHeader));
  adler = zstream::Adler32(1, data);
}

// The block filled so far to a work thread (or deflated here with one thread
// only), after the oldest is put out where one more than the threads are in flight.
// Each block carries the rows before it that its filtering and window need.
void PngStreamWriter::SendBlock(bool last) {
  // A block put out before lends its storage.
  std::shared_ptr<Block> block = spare_blocks_.empty() ? std::make_shared<Block>() : std::move(spare_blocks_.back());
  if (!spare_blocks_.empty()) spare_blocks_.pop_back();
  block->context = context_in_pending_;
  block->from_top = rows_taken_ - rows_in_block_ - context_in_pending_ == 0;
  block->rows = rows_in_block_;
  block->last = last;
  block->size = static_cast<std::size_t>(rows_in_block_) * (width_ + 1);
  const std::size_t used = pending_used_;
  pending_.resize(used);
  std::swap(block->raw, pending_);
  // The next block opens with the last rows of this one.
  context_in_pending_ = std::min(context_rows_, context_in_pending_ + rows_in_block_);
  const std::size_t kept = static_cast<std::size_t>(context_in_pending_) * width_;
  pending_.resize(kept + static_cast<std::size_t>(rows_per_block_) * width_);
  std::memcpy(pending_.data(), block->raw.data() + used - kept, kept);
  pending_used_ = kept;
  rows_in_block_ = 0;
  // Alone (one thread, or a picture of one block): no thread to wait for.
  if (threads_ == 1 || (last && !first_block_put_ && in_flight_.empty())) {
    while (!in_flight_.empty()) PutOldestBlock();
    block->Deflate(engine_, width_);
    PutBlock(*block);
    spare_blocks_.push_back(std::move(block));
    return;
  }
  // One a thread and one more: a thread that finishes early finds the next block waiting.
  while (in_flight_.size() > threads_) PutOldestBlock();
  const zstream::Engine engine = engine_;
  const std::size_t width = width_;
  std::future<void> done = RunInPool([block, engine, width] { block->Deflate(engine, width); });
  in_flight_.push_back({std::move(block), std::move(done)});
}

void PngStreamWriter::PutOldestBlock() {
  BlockInFlight oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  oldest.done.get();  // what the thread threw is thrown here
  PutBlock(*oldest.block);
  spare_blocks_.push_back(std::move(oldest.block));
}

// Each block's bytes go out as IDAT chunks of their own, straight from the
// block: the first opens with the zlib header, the last ends with the Adler-32.
void PngStreamWriter::PutBlock(Block& block) {
  adler_ = first_block_put_ ? zstream::Adler32Combine(adler_, block.adler, block.size) : block.adler;
  first_block_put_ = true;
  if (block.last) {
    const std::uint8_t adler[4] = {static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
                                   static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)};
    block.compressed.insert(block.compressed.end(), std::begin(adler), std::end(adler));
  }
  // A block of one very long row may deflate to more than a chunk holds.
  for (ByteView bytes = block.compressed; !bytes.empty();) {
    const std::size_t piece = std::min(png::kIdatChunkData, bytes.size());
    png::PutChunk(out_, png::kIdat, bytes.first(piece));
    bytes = bytes.subspan(piece);
  }
}

void PngStreamWriter::Finish() {
  // A file with rows missing would be refused by every reader.
  if (rows_taken_ != height_) throw std::logic_error("PngStreamWriter: rows missing at the end");
  SendBlock(true);
  while (!in_flight_.empty()) PutOldestBlock();
  png::PutChunk(out_, png::kIend, {});
}

}  // namespace tilecast
