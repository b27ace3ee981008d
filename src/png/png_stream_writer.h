// An 8-bit indexed PNG written as its rows come: each row filtered (None or
// Up, whichever a cheap estimate finds the more compressible), the filtered
// rows gathered in blocks of about kBlockBytes, and the blocks deflated side
// by side on the shared work threads, each primed with the 32 KiB before it
// and ended on a byte boundary, joined in order into the one zlib stream of
// the IDAT chunks. Where blocks begin follows from the width alone, so the
// file is the same byte for byte whatever the number of threads. Memory stays
// at a block and its compressed form per thread, whatever the picture's size.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>

#include "common/output_sink.h"
#include "common/state.h"
#include "common/work_pool.h"
#include "png/deflate_engine.h"

namespace tilecast {

class PngStreamWriter final : private png::CompressedSink {
 public:
  // Puts the signature, IHDR, `palette` (red-green-blue) as PLTE and, when
  // `transparent_index` is 0..255, a tRNS making that index fully transparent.
  // Width and height must be 1 to the format's largest side.
  PngStreamWriter(OutputSink& out, int width, int height, const Palette& palette, int transparent_index,
                  png::Engine engine = png::DefaultEngine(), unsigned threads = WorkThreads());

  // Filtered bytes a block of rows holds at most (unless one row is longer).
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  // The rows of each block at this width: as many whole rows as kBlockBytes holds, at least one.
  static int RowsPerBlock(int width);
  ~PngStreamWriter() override;

  // The next `rows` rows, `stride` bytes apart in `pixels`.
  void TakeRows(ByteView pixels, int rows, int stride);

  // Ends the image data and puts IEND; every row must have been given.
  void Finish();

 private:
  // A block's filtered rows and, once deflated, their compressed form.
  struct Block {
    Bytes data;
    Bytes history;  // the stream's last 32 KiB before the block
    bool last = false;
    std::size_t size = 0;  // of the data
    Bytes compressed;
    std::uint32_t adler = 1;
    void Deflate(png::Engine engine);
  };
  struct BlockInFlight {
    std::shared_ptr<Block> block;  // shared with the thread deflating it, which may outlive a failed writer
    std::future<void> done;
  };

  void TakeCompressed(ByteView bytes) override;
  void FilterRow(const std::uint8_t* row);
  void SendBlock(bool last);
  void PutOldestBlock();
  void PutBlock(const Block& block);
  void PutIdat();

  OutputSink& out_;
  std::size_t width_;
  int height_;
  int rows_taken_ = 0;
  png::Engine engine_;
  unsigned threads_;
  int rows_per_block_;
  int rows_in_block_ = 0;
  Bytes previous_row_;  // the row above, unfiltered; all zero above the first row
  Bytes pending_;       // the filtered rows of the block being filled
  std::size_t pending_used_ = 0;
  Bytes history_;       // the last 32 KiB of filtered rows before pending_
  std::deque<BlockInFlight> in_flight_;  // oldest first
  bool first_block_put_ = false;
  std::uint32_t adler_ = 1;  // of the blocks put so far
  Bytes idat_;  // compressed bytes of the IDAT chunk being filled
};

}  // namespace tilecast
