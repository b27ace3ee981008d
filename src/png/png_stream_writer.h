// An 8-bit indexed PNG written as its rows come: the rows gathered in blocks
// of about kBlockBytes filtered, each row None or Up (whichever a cheap
// estimate finds the more compressible), and deflated side by side on the
// shared work threads, each block primed with the 32 KiB before it and ended
// on a byte boundary, and joined in order into the one zlib stream of the
// IDAT chunks. Where blocks begin follows from the width alone, so the file
// is the same byte for byte whatever the number of threads. Memory stays at
// a few blocks per thread, whatever the picture's size.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "common/output_sink.h"
#include "common/state.h"
#include "common/work_pool.h"
#include "common/deflate_engine.h"

namespace tilecast {

class PngStreamWriter final {
 public:
  // Puts the signature, IHDR, `palette` (red-green-blue) as PLTE and, when
  // `transparent_index` is 0..255, a tRNS making that index fully transparent.
  // Width and height must be 1 to the format's largest side.
  PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette, int transparent_index,
                  zstream::Engine engine = zstream::DefaultEngine(), unsigned threads = WorkThreads());

  // Filtered bytes a block of rows holds at most (unless one row is longer):
  // small enough that the threads share the work evenly and each block stays
  // in the processor's cache, large enough that its window costs little.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

  // The rows of each block at this width: as many whole rows as kBlockBytes holds, at least one.
  static int RowsPerBlock(int width);

  ~PngStreamWriter();

  // The next `rows` rows, `stride` bytes apart in `pixels`.
  void TakeRows(ByteView pixels, int rows, int stride);

  // Ends the image data and puts IEND; every row must have been given.
  void Finish();

 private:
  // A block's rows and, once filtered and deflated, their compressed form.
  struct Block {
    Bytes raw;             // `context` rows before the block, then its `rows` rows, unfiltered
    int context = 0;       // the first only the row above the rest, unless `from_top`
    bool from_top = false;  // `raw` begins with the picture's first row
    int rows = 0;
    bool last = false;
    std::size_t size = 0;  // of the block's filtered rows
    Bytes compressed;  // with the zlib header in the picture's first block
    std::uint32_t adler = 1;  // of the block's filtered rows
    void Deflate(zstream::Engine engine, std::size_t width);
  };
  struct BlockInFlight {
    std::shared_ptr<Block> block;  // shared with the thread deflating it, which may outlive a failed writer
    std::future<void> done;
  };

  void SendBlock(bool last);
  void PutOldestBlock();
  void PutBlock(Block& block);

  OutputSink& out_;
  std::size_t width_;
  int height_;
  int rows_taken_ = 0;
  zstream::Engine engine_;
  unsigned threads_;
  int rows_per_block_;
  int context_rows_;  // the rows before a block that its window and first row's filter need
  int rows_in_block_ = 0;
  int context_in_pending_ = 0;
  Bytes pending_;  // the rows before the block being filled (context_in_pending_ of them) and its rows so far
  std::size_t pending_used_ = 0;
  std::deque<BlockInFlight> in_flight_;  // oldest first
  std::vector<std::shared_ptr<Block>> spare_blocks_;  // put out, their storage free for the next
  bool first_block_put_ = false;
  std::uint32_t adler_ = 1;  // of the blocks put so far
};

}  // namespace tilecast
